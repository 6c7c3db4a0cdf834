#pragma once
// Small recordings for the replay tests, written as SQL from a list of
// moments, and a fake session that records what the event loop reports.

#include <string>
#include <vector>

#include "tests/support/Recording.h"

namespace replaytest {

// One executed moment; its timeline id is its 1-based position in the list.
using Moment = testsupport::RecordedMoment;

// A top-level variable change taking effect at a moment (1-based position).
using VariableChange = testsupport::RecordedChange;

// SQL that fills the recording tables with one execution (TARGETID
// executionId) made of the moments and changes.
std::string recordingSql(const std::vector<Moment>& moments,
                         const std::vector<VariableChange>& changes = {}, int executionId = 1);

// Builds the recording in the test's temporary directory and returns its path.
std::string buildRecording(const std::vector<Moment>& moments,
                           const std::vector<VariableChange>& changes = {});

// A recording of count moments in one source ("LONG.QX", lines 1..count,
// level 0), each in turn in MAIN and WORK and each changing the local nStep,
// generated inside SQLite: a replay works at every moment, so a run across
// it lasts long enough to be interrupted.
std::string buildLongRecording(int count);

}  // namespace replaytest
