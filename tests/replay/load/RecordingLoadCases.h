#pragma once
// The recordings the fast loader is checked on against the reference
// statements: ordinary ones, and stored values, ids, orders and schemas of
// every hostile kind, each with the path the load must take.

#include <string>
#include <vector>

#include "replay/load/RecordingLoad.h"

namespace replaytest {

struct LoadCase {
    const char* name;
    std::string sql;
    std::string executionId;
    orvreplay::LoadPath path;  // the path loadRecording must take
};

std::vector<LoadCase> loadCases();

// A small recording of two executions: the recording tables with its rows,
// then `changes` applied to them.
std::string recording(const std::string& changes = "");
// The same with one table declared otherwise.
std::string recordingWith(const std::string& table, const std::string& declaration,
                          const std::string& changes = "");

}  // namespace replaytest
