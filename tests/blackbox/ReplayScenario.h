#pragma once
// Black-box replay scenarios: a recording written from a list of moments at
// test time, a workspace of source files, and the program driven through its
// protocol like an editor does. Every wait has a timeout; finish() closes
// stdin, expects status 0 and checks every message against the schema.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"

namespace replayscenario {

using namespace std::chrono_literals;

// One executed moment as the recording server writes it.
using Moment = testsupport::RecordedMoment;

// The recording tables filled with the moments of execution "1", in order.
std::string recordingSql(const std::vector<Moment>& moments);

// A recording of "count" moments in one source and function at level 1: the
// first on line 1, all others on line 2; for long continues (the rows are
// made by SQLite itself).
std::string longRecordingSql(const std::string& source, long count);

// The same moments, each in turn in one of two functions of the source, and
// each changing a local: a replay must work at every moment it passes,
// which keeps a continue across them busy for a while.
std::string busyRecordingSql(const std::string& source, long count);

// MAIN (MAIN.QX, level 1) calls OUTER (LIB.QX, level 2), which calls INNER
// (LIB.QX, level 3) twice; the second INNER returns straight to MAIN:
//   #1 MAIN 10  #2 MAIN 11 (call)  #3 OUTER 20  #4 OUTER 21 (call)
//   #5 INNER 30  #6 INNER 31  #7 OUTER 22 (call)  #8 INNER 30  #9 INNER 31
//   #10 MAIN 12  #11 MAIN 13
std::vector<Moment> nestedCalls();

// Where a stop is shown: "<source name>:<line>" of the innermost frame, or
// "terminated" when the replay ended instead.
using Place = std::string;

class ReplaySession {
  public:
    ReplaySession();
    // The program runs with these "NAME=VALUE" added to its environment.
    explicit ReplaySession(std::vector<std::string> extraEnv);

    // Writes the recording database of the work directory.
    void record(const std::vector<Moment>& moments);
    void recordSql(const std::string& sql);
    // Creates a source file under the workspace (relPath may hold folders) and
    // returns its full path.
    std::string addSource(const std::string& relPath);

    // initialize and launch; environmentFlags go into the environment
    // description (e.g. {"debug_ignoreSourceNotFound": true}).
    void start(const nlohmann::json& environmentFlags = nlohmann::json::object(),
               const nlohmann::json& launchArguments = nlohmann::json::object());
    nlohmann::json setBreakpoints(const std::string& path, const std::vector<int>& lines);
    void configurationDone();

    // Sends a command and checks its answer.
    void command(const std::string& name);
    // The next stopped event, or nullopt after the timeout.
    std::optional<nlohmann::json> nextStop(std::chrono::milliseconds timeout = 10s);
    // Waits for the next stopped or terminated event and names where it is.
    Place nextPlace(std::chrono::milliseconds timeout = 10s);
    // The innermost frame (start 0, one level) and the frames below it.
    nlohmann::json stackTrace(int startFrame, int levels);
    nlohmann::json topFrames() { return stackTrace(0, 1)["body"]["stackFrames"]; }
    nlohmann::json callerFrames() { return stackTrace(1, 20)["body"]["stackFrames"]; }

    // Closes stdin, expects a prompt exit with status 0, checks the schema and
    // that every stop said all threads stopped.
    void finish(std::chrono::milliseconds exitTimeout = 10s);

    std::string workDir;    // ends with "/", as the launch takes it
    std::string workspace;  // no trailing "/"
    testsupport::DapClient client;
};

// A scripted run over a recording whose sources main.qx and src/lib.qx are
// in the workspace: breakpoints set before configurationDone, then one
// command after each stop.
struct Script {
    const char* label;
    std::vector<std::pair<std::string, std::vector<int>>> breakpoints;  // workspace file, lines
    std::vector<std::string> commands;
    std::vector<Place> places;  // the first stop, then one place per command
    std::vector<Moment> moments = nestedCalls();
};

// Runs the script and checks the places, that nothing follows the last one,
// the exit and the schema of every message.
void runScript(const Script& script);

}  // namespace replayscenario
