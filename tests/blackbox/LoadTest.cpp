// Load while replaying: a client that keeps the adapter busy with threads,
// stackTrace, scopes, variables and evaluate requests, as fast as the adapter
// takes them, while the replay continues from breakpoint hit to breakpoint hit
// through a long recording. No request may go unanswered, every breakpoint hit
// must be reported once, and the program must end cleanly. The suite runs the
// short form (also under ThreadSanitizer); the long form, 200,000 steps and
// 20,000 hits, runs with
//   QX_LOAD_MOMENTS=200000 build/tests/test_blackbox --gtest_filter='Load*'

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "tests/support/DapClient.h"
#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr long kShortFormMoments = 20000;
// Lines 2..11 in turn; the breakpoint on line 5 is hit once every ten steps.
constexpr int kLinesPerRound = 10;
constexpr int kBreakpointLine = 5;
// Requests in flight at once: enough to keep the adapter busy, few enough
// that a continue is not queued behind thousands of inspections.
constexpr size_t kWindow = 32;

long momentCount() {
    const char* text = std::getenv("QX_LOAD_MOMENTS");
    const long wanted = text != nullptr ? std::atol(text) : 0;
    return wanted > 0 ? wanted : kShortFormMoments;
}

// One source, one function; a counter that changes every round, an array
// and an object with a member, so that every inspection has work to do.
std::string loadRecordingSql(long moments) {
    const std::string n = std::to_string(moments);
    return testsupport::recordingSchemaSql() +
           "BEGIN;\n"
           "INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');\n"
           "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           n +
           ")\n"
           "  INSERT INTO STACK_MOMENT SELECT i, 1, 2 + (i - 1) % " +
           std::to_string(kLinesPerRound) +
           ", 1, i, i FROM n;\n"
           "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\n"
           "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'NCOUNT', 0), (2, 'LOCAL', 'AITEMS', 0),\n"
           "  (3, 'LOCAL', '[1]', 1), (4, 'LOCAL', '[2]', 1), (5, 'LOCAL', 'OITEM', 0),\n"
           "  (6, 'LOCAL', 'CNAME', 1);\n"
           "INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', ''), (2, 'Numeric', '1'), (3, "
           "'Numeric', '2'),\n"
           "  (4, 'Object', ''), (5, 'Character', 'widget');\n"
           "INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 2, 1, 1, 1, 0), (2, 3, 2, 1, 1, 2),\n"
           "  (3, 4, 3, 1, 1, 2), (4, 5, 4, 1, 1, 0), (5, 6, 5, 1, 1, 5);\n"
           "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE (i + 1) * " +
           std::to_string(kLinesPerRound) + " < " + n +
           ")\n"
           "  INSERT INTO VARIABLE_VALUE SELECT 100 + i, 'Numeric', i FROM k;\n"
           "INSERT INTO VARIABLEMOMENTENTITY SELECT ID, 1, ID, 1 + (ID - 100) * " +
           std::to_string(kLinesPerRound) + ", 1 + (ID - 100) * " + std::to_string(kLinesPerRound) +
           ", 0 FROM VARIABLE_VALUE WHERE ID >= 100;\n"
           "COMMIT;\n";
}

// Sends requests from its own thread, at most kWindow unanswered at once;
// the reader releases the window as answers arrive.
class RequestPump {
  public:
    explicit RequestPump(testsupport::ChildProcess& child) : child(child) {}

    int send(const std::string& command, const json& arguments) {
        std::unique_lock<std::mutex> lock(mutex);
        const int seq = nextSeq++;
        outstanding.insert(seq);
        const std::string bytes =
            testsupport::frame(testsupport::makeRequest(seq, command, arguments).dump());
        lock.unlock();
        // Frames stay whole: the window keeps the pipe far from full, so a
        // write never blocks while holding this lock.
        std::lock_guard<std::mutex> writing(writeMutex);
        child.write(bytes);
        return seq;
    }
    // Waits for room in the window; false once stopped.
    bool waitForRoom() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 10s, [&] { return outstanding.size() < kWindow || stopped; });
        return !stopped;
    }
    // False when the answer is to no request in flight (unknown or doubled).
    bool answered(int seq) {
        std::lock_guard<std::mutex> lock(mutex);
        const bool known = outstanding.erase(seq) == 1;
        changed.notify_all();
        return known;
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }
    size_t inFlight() {
        std::lock_guard<std::mutex> lock(mutex);
        return outstanding.size();
    }

  private:
    testsupport::ChildProcess& child;
    std::mutex mutex;
    std::mutex writeMutex;
    std::condition_variable changed;
    std::set<int> outstanding;
    int nextSeq = 1;
    bool stopped = false;
};

// The references the inspections use: those of the latest answers.
struct LatestReferences {
    std::atomic<int> frameId{0};
    std::atomic<int> scopeReference{0};
    std::atomic<int> nestedReference{0};
};

struct Tally {
    long requests = 0;
    long answers = 0;
    long failed = 0;
    long unexpected = 0;  // answers to no request in flight
    long stops = 0;
    bool terminated = false;
    // Failed answers by command and message, digits left out ("scopes: no
    // stack frame has the id #"): references of an earlier stop, sent before
    // the client saw the new one.
    std::map<std::string, long> failureKinds;

    void noteFailure(const json& response) {
        ++failed;
        std::string kind = response.value("command", "") + ": ";
        for (char c : response.value("message", "")) kind += (c >= '0' && c <= '9') ? '#' : c;
        ++failureKinds[kind];
    }
};

void noteReferences(const json& response, LatestReferences& refs) {
    const std::string command = response.value("command", "");
    if (!response.value("success", false) || !response.contains("body")) return;
    const json& body = response["body"];
    if (command == "stackTrace" && !body["stackFrames"].empty())
        refs.frameId = body["stackFrames"][0].value("id", 0);
    else if (command == "scopes" && !body["scopes"].empty())
        refs.scopeReference = body["scopes"][0].value("variablesReference", 0);
    else if (command == "variables")
        for (const auto& variable : body["variables"])
            if (variable.value("variablesReference", 0) > 0)
                refs.nestedReference = variable["variablesReference"].get<int>();
}

// The inspections the load client cycles through, as fast as it can.
void inspect(RequestPump& pump, const LatestReferences& refs, long round) {
    switch (round % 6) {
        case 0:
            pump.send("threads", nullptr);
            break;
        case 1:
            pump.send("stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}});
            break;
        case 2:
            pump.send("scopes", {{"frameId", refs.frameId.load()}});
            break;
        case 3:
            pump.send("variables", {{"variablesReference", refs.scopeReference.load()}});
            break;
        case 4:
            pump.send("variables", {{"variablesReference", refs.nestedReference.load()}});
            break;
        default:
            pump.send("evaluate", {{"expression", round % 12 == 5 ? "nCount" : "aItems"},
                                   {"frameId", refs.frameId.load()},
                                   {"context", "watch"}});
    }
}

TEST(LoadWhileReplaying, EveryInspectionIsAnsweredAndEveryHitReportedOnce) {
    const long moments = momentCount();
    // Line 5 is first reached at step 4, then every round.
    const long expectedHits = (moments - (kBreakpointLine - 1)) / kLinesPerRound + 1;
    const std::string workDir = testsupport::makeTempDir(testsupport::testTmpDir(), "work") + "/";
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "workspace");
    testsupport::buildDatabase(workDir + "tmp.rpl", loadRecordingSql(moments));
    testsupport::writeFile(workspace + "/main.qx", "// main\n");

    testsupport::ChildProcess child({QX_BINARY});
    RequestPump pump(child);
    LatestReferences refs;
    Tally tally;
    pump.send("initialize", {{"adapterID", "quenx"}});
    pump.send("launch", {{"ReplayTmpDir", workDir},
                         {"replayExecId", "1"},
                         {"enviromentInfo",
                          R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})"},
                         {"workspace", workspace}});
    pump.send("setBreakpoints", {{"source", {{"path", workspace + "/main.qx"}}},
                                 {"breakpoints", {{{"line", kBreakpointLine}}}},
                                 {"lines", {kBreakpointLine}}});
    pump.send("configurationDone", nullptr);

    std::atomic<long> sent{4};
    std::thread loader([&] {
        for (long round = 0; pump.waitForRoom(); ++round) {
            inspect(pump, refs, round);
            ++sent;
        }
    });

    std::string pending;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(60 + moments / 200);
    while (!tally.terminated && std::chrono::steady_clock::now() < deadline) {
        if (!child.readSome(pending, 10s)) break;
        for (const json& message : testsupport::takeFrames(pending)) {
            if (message.value("type", "") == "response") {
                ++tally.answers;
                if (!pump.answered(message.value("request_seq", -1))) ++tally.unexpected;
                if (!message.value("success", false)) {
                    tally.noteFailure(message);
                    EXPECT_FALSE(message.value("message", "").empty()) << message;
                }
                noteReferences(message, refs);
            } else if (message.value("event", "") == "stopped") {
                ++tally.stops;
                pump.send("continue", {{"threadId", 1}});
                ++sent;
            } else if (message.value("event", "") == "terminated") {
                tally.terminated = true;
            }
        }
    }
    pump.stop();
    loader.join();
    // The answers still on their way.
    while (pump.inFlight() > 0 && child.readSome(pending, 10s)) {
        for (const json& message : testsupport::takeFrames(pending)) {
            if (message.value("type", "") != "response") continue;
            ++tally.answers;
            if (!pump.answered(message.value("request_seq", -1))) ++tally.unexpected;
            if (!message.value("success", false)) tally.noteFailure(message);
        }
    }
    tally.requests = sent;
    child.closeStdin();
    int signal = 0;
    EXPECT_EQ(child.wait(20s, &signal), 0);
    EXPECT_EQ(signal, 0);

    std::cout << "load: " << moments << " steps, " << tally.stops << " stops, " << tally.requests
              << " requests, " << tally.answers << " answers (" << tally.failed << " failed)\n";
    for (const auto& [kind, count] : tally.failureKinds)
        std::cout << "  " << count << " x " << kind << "\n";
    EXPECT_TRUE(tally.terminated) << "the replay did not reach its end in time";
    EXPECT_EQ(tally.stops, expectedHits);
    EXPECT_EQ(pump.inFlight(), 0u) << "requests never answered";
    EXPECT_EQ(tally.answers, tally.requests);
    EXPECT_EQ(tally.unexpected, 0);
    // The only refusals: references the client took from an earlier stop, or
    // an evaluation while the replay runs between two stops.
    for (const auto& [kind, count] : tally.failureKinds) {
        EXPECT_TRUE(kind == "scopes: scopes: no stack frame has the id #" ||
                    kind == "variables: variables: no variables are listed under the reference #" ||
                    kind == "evaluate: evaluate: the replay has not stopped in a frame yet")
            << count << " x " << kind;
    }
    // Inspections far outnumber stops: the adapter was really under load.
    EXPECT_GT(tally.requests, 3 * tally.stops);
}

}  // namespace
