#pragma once
// A timeline written out as text, line by line, to compare two loads of one
// recording: every moment with each of its fields, its caller and its
// activation; the variable rows of every step asked for (through rowsAt),
// each field; the cache's counts; and the line and change indexes. Names and
// values are written as their text, so that loads that number them
// differently still compare equal.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "replay/timeline/Timeline.h"

namespace replaytest {

// `steps`: the steps whose rows to write, besides those of the moments.
// Without `storedCounts`, the rows and texts the cache stores are not
// counted, only its steps: an index file keeps only the rows some step
// applies and the texts they use.
std::string dumpTimeline(const orvreplay::Timeline& timeline, const std::vector<int>& steps,
                         bool storedCounts = true);

// The distinct TIMELINESTARTIDs of a recording, as the loaders read them
// (empty when it has none to read).
std::vector<int> recordedSteps(sqlite3* database);

// "" when equal, else the first line where the dumps differ, from each.
std::string firstDifference(const std::string& expected, const std::string& actual);

}  // namespace replaytest
