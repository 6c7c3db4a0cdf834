#include "fuzz/support/SessionHarness.h"

#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <streambuf>

#include "dap/InputLoop.h"
#include "fuzz/support/FuzzProcess.h"

namespace qxfuzz {

constexpr std::chrono::milliseconds kFirstStopTimeout{5000};

// Drops the adapter's messages (or appends them to a transcript file) and
// notices "stopped" events, which the replay thread writes. The output
// channel serialises the writes; the waiting thread reads under the lock.
class EventWatchingBuffer : public std::streambuf {
  public:
    explicit EventWatchingBuffer(const char* transcriptPath) {
        if (transcriptPath != nullptr && *transcriptPath != '\0')
            transcript.open(transcriptPath, std::ios::app | std::ios::binary);
    }

    // Waits until count stopped events were written, at most timeout.
    bool waitForStops(int count, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return stops >= count; });
    }

  protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const char one = static_cast<char>(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override {
        if (transcript.is_open()) transcript.write(text, n);
        // A marker split across two writes is still seen.
        std::string window = tail + std::string(text, static_cast<size_t>(n));
        int found = 0;
        for (size_t at = window.find(kStoppedMarker); at != std::string::npos;
             at = window.find(kStoppedMarker, at + 1))
            ++found;
        tail = window.size() > kTailLength ? window.substr(window.size() - kTailLength) : window;
        if (found > 0) {
            std::lock_guard<std::mutex> lock(mutex);
            stops += found;
            changed.notify_all();
        }
        return n;
    }

  private:
    static constexpr const char* kStoppedMarker = "\"event\":\"stopped\"";
    // Shorter than the marker, so a marker is never counted twice.
    static constexpr size_t kTailLength = 16;
    std::ofstream transcript;
    std::string tail;
    std::mutex mutex;
    std::condition_variable changed;
    int stops = 0;
};

namespace {

// Two sources, a call two levels deep, locals, a static, a private and a
// public, an array with an element that is an object with a member.
const char* const kSmallRecordingSql = R"sql(
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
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
    recording.workDirectory = work + "/";
    recording.executionId = "1";
    recording.workspace = freshDirectory("small-workspace");
    writeFile(recording.workspace + "/main.qx", "FUNCTION Main()\n  LOCAL n\n  n := 1\n");
    writeFile(recording.workspace + "/lib.qx", "FUNCTION Calc()\n  RETURN 1\n");

    sqlite3* db = nullptr;
    const bool opened = sqlite3_open((recording.workDirectory + "tmp.rpl").c_str(), &db) == SQLITE_OK;
    const bool filled = opened && sqlite3_exec(db, kSmallRecordingSql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    require(filled, "cannot build the small recording");
    return recording;
}

std::string launchArguments(const SmallRecording& recording) {
    const nlohmann::json environment = {
        {"selectedEnvironment", "e"},
        {"environments", {{{"environment", "e"}, {"kavro_language", "4gl"}}}},
        {"debug_showStatics", true},
        {"debug_showPrivates", true},
        {"debug_showPublic", true}};
    const nlohmann::json arguments = {{"ReplayTmpDir", recording.workDirectory},
                                      {"replayExecId", recording.executionId},
                                      {"enviromentInfo", environment.dump()},
                                      {"stopOnEntry", true},
                                      {"workspace", recording.workspace}};
    return arguments.dump();
}

}  // namespace

const SmallRecording& smallRecording() {
    static const SmallRecording recording = buildSmallRecording();
    return recording;
}

std::string framedRequest(int seq, const std::string& command, const std::string& arguments) {
    std::string body = "{\"seq\":" + std::to_string(seq) + ",\"type\":\"request\",\"command\":\"" +
                       command + "\"";
    if (!arguments.empty()) body += ",\"arguments\":" + arguments;
    body += "}";
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

SessionHarness::SessionHarness()
    : watcher(std::make_unique<EventWatchingBuffer>(std::getenv("QX_FUZZ_TRANSCRIPT"))),
      nowhere(std::make_unique<std::ostream>(watcher.get())),
      output(std::make_unique<vscode_debug::JSONOutput>(*nowhere, *nowhere)),
      dispatcher(std::make_unique<vscode_debug::JSONRPCDispatcher>(
          std::make_unique<vscode_debug::Handler>())),
      session(std::make_unique<brisel::debug::ReplayDebugSession>()) {
    vscode_debug::registerCallbackHandlers(*dispatcher, *output, *session);
}

SessionHarness::~SessionHarness() {
    session.reset();
    dispatcher.reset();
    output.reset();
    nowhere.reset();
    watcher.reset();
}

void SessionHarness::launchOnSmallRecording() {
    const SmallRecording& recording = smallRecording();
    const std::string breakpoints =
        R"({"source":{"name":"main.qx","path":")" + recording.workspace +
        R"(/main.qx"},"breakpoints":[{"line":3},{"line":5}],"lines":[3,5]})";
    feed(framedRequest(1, "initialize", R"({"adapterID":"quenx","linesStartAt1":true})") +
         framedRequest(2, "launch", launchArguments(recording)) +
         framedRequest(3, "setBreakpoints", breakpoints) +
         framedRequest(4, "setExceptionBreakpoints", R"({"filters":[]})") +
         framedRequest(5, "configurationDone", ""));
    // The replay runs to the breakpoint on line 3; the fuzz bytes then meet a
    // stopped replay with frames, scopes and variables to ask for. A replay
    // that never stops there is a finding.
    require(watcher->waitForStops(1, kFirstStopTimeout), "the replay did not stop at its breakpoint");
}

void SessionHarness::feed(const std::string& bytes) {
    std::istringstream input(bytes);
    vscode_debug::run(input, *output, *dispatcher, session->isDone);
}

void SessionHarness::dispatch(const std::string& body) { dispatcher->call(body.data(), body.size()); }

}  // namespace qxfuzz
