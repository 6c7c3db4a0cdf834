#include "fuzz/support/SessionHarness.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "dap/InputLoop.h"
#include "tests/support/Recording.h"

namespace qxfuzz {

// Long enough for any replay of the small recording under the sanitizers;
// reached only when a replay never reports.
constexpr std::chrono::milliseconds kStopTimeout{5000};

namespace {

// Two sources, a call two levels deep, locals, a static, a private and a
// public, an array with an element that is an object with a member.
const char* const kSmallRecordingRows = R"sql(
BEGIN;
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2024-01-01'), (2, 'LIB.QX', '2024-01-02');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 2, 'CALC'), (3, 2, 'INNER');
INSERT INTO STACK_MOMENT VALUES
  (1, 1, 2, 1, 1, 100), (2, 1, 3, 1, 2, 101), (3, 2, 5, 2, 3, 102), (4, 3, 9, 3, 4, 103),
  (5, 2, 6, 2, 5, 104), (6, 1, 4, 1, 6, 105), (7, 1, 5, 1, 7, 106), (8, 1, 6, 1, 8, 107);
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
INSERT INTO VARIABLE VALUES
  (1, 'LOCAL', 'nTotal', 0), (2, 'STATIC', 'sCount', 0), (3, 'PRIVATE', 'cName', 0),
  (4, 'PUBLIC', 'gFlag', 0), (5, 'LOCAL', 'aItems', 0), (6, 'LOCAL', '1', 1),
  (7, 'LOCAL', 'price', 2), (8, 'LOCAL', 'nArg', 0);
INSERT INTO VARIABLE_VALUE VALUES
  (1, 'Numeric', '10'), (2, 'Numeric', '1'), (3, 'Character', 'O''Brien'), (4, 'Logical', '.T.'),
  (5, 'Array', '{...}'), (6, 'Object', 'Item'), (7, 'Numeric', '9.5'), (8, 'Numeric', '3'),
  (9, 'Numeric', '20');
INSERT INTO VARIABLEMOMENTENTITY VALUES
  (1, 1, 1, 2, 2, 0), (2, 2, 2, 2, 2, 0), (3, 3, 3, 2, 2, 0), (4, 4, 4, 2, 2, 0),
  (5, 5, 5, 2, 2, 0), (6, 6, 6, 2, 2, 5), (7, 7, 7, 2, 2, 6), (8, 8, 8, 3, 3, 0),
  (9, 1, 9, 7, 7, 0);
COMMIT;
)sql";

SmallRecording buildSmallRecording() {
    SmallRecording recording;
    const std::string work = freshDirectory("small-recording");
    // The trailing slash matters: the recording's path is made by appending "tmp.rpl" directly.
    recording.workDirectory = work + "/";
    recording.executionId = "1";
    recording.workspace = freshDirectory("small-workspace");
    writeFile(recording.workspace + "/main.qx", "FUNCTION Main()\n  LOCAL n\n  n := 1\n");
    writeFile(recording.workspace + "/lib.qx", "FUNCTION Calc()\n  RETURN 1\n");

    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open((recording.workDirectory + "tmp.rpl").c_str(), &db) == SQLITE_OK;
    // Schema and rows run as one script, which sqlite3_exec abandons at the first error, so a
    // failure in any statement leaves filled false.
    const bool filled =
        opened &&
        sqlite3_exec(db, (testsupport::recordingSchemaSql() + kSmallRecordingRows).c_str(), nullptr,
                     nullptr, nullptr) == SQLITE_OK;
    // Closed before the result is checked, and also after a failed open, since sqlite3_open
    // usually hands back a handle even then; closing null does nothing.
    sqlite3_close(db);
    require(filled, "cannot build the small recording");
    return recording;
}

// Without the recording directory, the launch is refused after it took the
// environment description and the workspace.
std::string launchArguments(const SmallRecording& recording, bool timeTravel,
                            bool withDirectory = true) {
    // This object is sent as a string holding JSON, not as a nested object, hence the dump()
    // below.
    const nlohmann::json environment = {
        {"selectedEnvironment", "e"},
        {"environments", {{{"environment", "e"}, {"kavro_language", "4gl"}}}},
        {"debug_showStatics", true},
        {"debug_showPrivates", true},
        {"debug_showPublic", true}};
    nlohmann::json arguments = {{"replayExecId", recording.executionId},
                                {"enviromentInfo", environment.dump()},
                                {"stopOnEntry", true},
                                {"workspace", recording.workspace},
                                {"timeTravel", timeTravel}};
    if (withDirectory) arguments["ReplayTmpDir"] = recording.workDirectory;
    return arguments.dump();
}

}  // namespace

const SmallRecording& smallRecording() {
    // Built on the first call and kept until the process ends, so the reference stays valid and
    // the directories are made once.
    static const SmallRecording recording = buildSmallRecording();
    return recording;
}

std::string requestBody(int seq, const std::string& command, const std::string& arguments) {
    // Command and arguments are spliced in unescaped: command must need no JSON escaping and
    // arguments must already be JSON text. Empty arguments leave the member out, as for
    // configurationDone.
    std::string body =
        "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"" + command + "\"";
    if (!arguments.empty()) body += ",\"arguments\":" + arguments;
    return body + "}";
}

std::string framedRequest(int seq, const std::string& command, const std::string& arguments) {
    const std::string body = requestBody(seq, command, arguments);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool freshSessions() {
    // Read once per process; the variable's presence decides, so even an empty value turns fresh
    // sessions on.
    static const bool fresh = std::getenv("QX_FUZZ_FRESH_SESSIONS") != nullptr;
    return fresh;
}

SessionHarness::SessionHarness() {
    session.registerRequests(dispatcher);
    // Every session of the process replays the same small recording (and
    // those the fuzzed launches name): one load each serves them all. The
    // loader itself is fuzz_recording's to cover.
    static const auto shared = std::make_shared<brisel::debug::LoadedRecordings>();
    if (!freshSessions()) session.shareLoadedRecordings(shared);
}

std::string sourceBreakpoints(const std::string& file, const std::string& lines) {
    std::string breakpoints;
    std::size_t at = 0;
    while (at < lines.size()) {
        // The last number has no comma after it, so find returns npos and the clamp ends it at the
        // string's end. For "3,5" the pieces are [0,1) and [2,3), then at becomes 4 and the loop
        // stops; an empty string gives two empty arrays.
        const std::size_t end = std::min(lines.find(',', at), lines.size());
        breakpoints +=
            (at == 0 ? "" : ",") + std::string(R"({"line":)") + lines.substr(at, end - at) + "}";
        at = end + 1;
    }
    return R"({"source":{"name":")" + file + R"(","path":")" + smallRecording().workspace + "/" +
           file + R"("},"breakpoints":[)" + breakpoints + R"(],"lines":[)" + lines + "]}";
}

void SessionHarness::launchOnSmallRecording(bool timeTravel) {
    const SmallRecording& recording = smallRecording();
    // Taken before anything is fed: the replay may stop before feed returns, and that stop would
    // otherwise be missed.
    const OutputWatcher::Counts before = watcher.counts();
    feed(framedRequest(1, "initialize", R"({"adapterID":"quenx","linesStartAt1":true})") +
         framedRequest(2, "launch", launchArguments(recording, timeTravel)) +
         framedRequest(3, "setBreakpoints", sourceBreakpoints("main.qx", "3,5")) +
         framedRequest(4, "setExceptionBreakpoints", R"({"filters":[]})") +
         framedRequest(5, "configurationDone", ""));
    // The replay runs to the breakpoint on line 3 (or stops on entry); the
    // fuzz bytes then meet a stopped replay with frames, scopes and
    // variables to ask for.
    const bool stopped = watcher.waitUntil(
        [&](const OutputWatcher::Counts& now) { return now.stops > before.stops; }, kStopTimeout);
    require(stopped, "the replay did not stop at its breakpoint");
    if (!timeTravel) return;
    // Line 5 of main.qx: its one moment's id (7) is then valid for goto.
    const auto targets =
        call(6, "gotoTargets",
             R"({"source":{"path":")" + recording.workspace + R"(/main.qx"},"line":5})");
    // An unanswered request yields no value, so that is tested before the response's "success" is
    // read.
    require(targets && targets->value("success", false), "gotoTargets failed after launch");
}

void SessionHarness::restoreBreakpoints() {
    // The same lines the launch set for main.qx, and an empty list for lib.qx: setBreakpoints
    // replaces all breakpoints of a source, so this clears those an input added there.
    for (const auto& [file, lines] :
         {std::pair<const char*, const char*>{"main.qx", "3,5"}, {"lib.qx", ""}}) {
        const auto answer = call(7, "setBreakpoints", sourceBreakpoints(file, lines));
        require(answer && answer->value("success", false), "the launch's breakpoints were refused");
    }
}

void SessionHarness::restoreLaunchSettings() {
    const auto answer = call(8, "launch", launchArguments(smallRecording(), false, false));
    // The refusal is the wanted outcome, as the settings are taken before it. A response without
    // "success" reads as true here and so fails the check.
    require(answer && !answer->value("success", true),
            "a launch without its recording directory was accepted");
}

void SessionHarness::feed(const std::string& bytes) {
    std::istringstream input(bytes);
    // Expects framed bytes, unlike dispatch() and call(), which hand the dispatcher a bare body.
    vscode_debug::run(input, jsonOutput, dispatcher, session.isDone);
}

int SessionHarness::dispatch(const std::string& body) {
    const int before = watcher.counts().responses;
    dispatcher.call(body.data(), body.size());
    // Counts the responses written by the time the dispatcher returns; one written later is not
    // included. Forgetting responses does not disturb the difference, since the counts stay.
    return watcher.counts().responses - before;
}

std::optional<nlohmann::json> SessionHarness::call(int seq, const std::string& command,
                                                   const std::string& arguments) {
    const int before = watcher.counts().responses;
    const std::string body = requestBody(seq, command, arguments);
    dispatcher.call(body.data(), body.size());
    // Most answers are written before the call returns; one that waited for
    // the recording's load (or behind such a one) is written by the
    // session's own thread a little later.
    watcher.waitUntil([&](const OutputWatcher::Counts& now) { return now.responses > before; },
                      kStopTimeout);
    const auto answers = watcher.responsesSince(before);
    if (answers.empty()) return std::nullopt;
    return answers.back();
}

void SessionHarness::waitForStops(const OutputWatcher::Counts& before, int moves) {
    const bool reported = watcher.waitUntil(
        [&](const OutputWatcher::Counts& now) {
            // An ended replay satisfies the wait whatever moves is, so a command that runs to the
            // end does not have to deliver the remaining stops. With 2 stops before and 3 moves,
            // it takes 5 stops or one new termination.
            return now.terminations > before.terminations || now.stops >= before.stops + moves;
        },
        kStopTimeout);
    require(reported, "a command was accepted but the replay never stopped nor ended");
}

void SessionHarness::waitForNextStop(const OutputWatcher::Counts& before) {
    const bool reported = watcher.waitUntil(
        [&](const OutputWatcher::Counts& now) {
            // Counts only grow, so the sum rises with the first event of either kind: from 2 stops
            // and 0 terminations, both 3 and 0 or 2 and 1 end the wait.
            return now.stops + now.terminations > before.stops + before.terminations;
        },
        kStopTimeout);
    require(reported, "a command was accepted but the replay never stopped nor ended");
}

}  // namespace qxfuzz
