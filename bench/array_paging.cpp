// One page of a long array in the time-travel mode, through the real
// session: a generated recording of N steps (default one million) whose
// MAIN holds ARR, an array of E elements (default 100,000), and a local that
// changes at every step. The replay continues to the end of the recording;
// then variables requests for pages of 100 elements at random positions
// (and at the middle, the farthest from either end of the id index) are
// dispatched as the input loop does and timed to their written response.
// The unpaged listing is timed once for comparison.
//
// Usage: bench_array_paging <work-dir> [steps] [elements] [pages]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/JSONRPCDispatcher.h"
#include "dap/MessageChannel.h"
#include "session/ReplayDebugSession.h"
#include "tests/support/LockedTextBuffer.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool generate(const std::string& path, long steps, long elements) {
    const std::string n = std::to_string(steps);
    const std::string e = std::to_string(elements);
    // A WITH clause lasts for a single statement, so this prefix, which yields 1 to elements, is
    // repeated before each insert of element rows.
    const std::string elementRows =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + e + ") ";
    try {
        testsupport::buildDatabase(
            path,
            "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;" +
                testsupport::recordingSchemaSql() +
                "BEGIN;"
                "INSERT INTO SOURCE VALUES (1, 'BENCH.QX', '');"
                "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                n +
                ") "
                "INSERT INTO STACK_MOMENT SELECT i, 1, 2 + i % 50, 1, i, i FROM n;"
                "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;"
                "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'ARR', 0), (2, 'LOCAL', 'N', 0);"
                "INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', '');"
                "INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0);" +
                elementRows +
                "INSERT INTO VARIABLE SELECT 10 + i, 'LOCAL', '[' || i || ']', 1 FROM n;" +
                elementRows +
                "INSERT INTO VARIABLE_VALUE SELECT 10 + i, 'Numeric', CAST(i * 7 AS TEXT) FROM n;" +
                elementRows +
                "INSERT INTO VARIABLEMOMENTENTITY SELECT 10 + i, 10 + i, 10 + i, 1, 1, 1 FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                n +
                ") "
                "INSERT INTO VARIABLE_VALUE SELECT 10 + " +
                e +
                " + i, 'Numeric', CAST(i AS TEXT) FROM n;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                n +
                ") "
                "INSERT INTO VARIABLEMOMENTENTITY SELECT 10 + " +
                e + " + i, 2, 10 + " + e +
                " + i, i, i, 0 FROM n;"
                "COMMIT;");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
    return true;
}

// Client and adapter in one process: requests go straight to the dispatcher, and the framed output
// is read back from memory and sorted into responses and events. request and stopped both read
// through receive, so what one of them does not want stays queued for the other.
class InProcessSession {
  public:
    InProcessSession() { session.registerRequests(dispatcher); }

    // The response to the request, written before dispatch returns.
    json request(const std::string& command, const json& arguments) {
        const int sent = ++seq;
        const std::string body = json({{"seq", sent},
                                       {"type", "request"},
                                       {"command", command},
                                       {"arguments", arguments}})
                                     .dump();
        dispatcher.call(body.data(), body.size());
        receive();
        // Matched by request_seq, not by position. A failed response is printed but still
        // returned, and a null value means that no response was found.
        for (auto it = responses.begin(); it != responses.end(); ++it) {
            if ((*it)["request_seq"] != sent) continue;
            json response = std::move(*it);
            responses.erase(it);
            if (response["success"] != true) std::fprintf(stderr, "%s\n", response.dump().c_str());
            return response;
        }
        return json();
    }

    // Waits (a minute at most) for the replay's next stop.
    bool stopped() {
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        while (Clock::now() < deadline) {
            receive();
            // Takes out only the stopped event; other events stay queued. The 1 ms sleep between
            // looks also bounds how finely the load and continue times can be read.
            for (auto it = events.begin(); it != events.end(); ++it) {
                if ((*it)["event"] != "stopped") continue;
                events.erase(it);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

  private:
    // Takes every whole frame written so far.
    void receive() {
        // The output may end in the middle of a frame, so the rest is kept in pending for the next
        // call.
        pending += output.take();
        for (;;) {
            const std::size_t header = pending.find("\r\n\r\n");
            if (header == std::string::npos) return;
            // Reads the number after the first ": ", so the length must be the first header; stoul
            // stops at the line end. For "Content-Length: 5" the blank line is found at 17, and
            // the frame is whole once 17 + 4 + 5 = 26 bytes are there.
            const std::size_t length = std::stoul(pending.substr(pending.find(": ") + 2));
            if (pending.size() < header + 4 + length) return;
            json message = json::parse(pending.substr(header + 4, length));
            pending.erase(0, header + 4 + length);
            (message["type"] == "response" ? responses : events).push_back(std::move(message));
        }
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // session, whose destructor ends the replay thread, goes before the dispatcher, the channel
    // and the streams that thread may write to.
    testsupport::LockedTextBuffer output;
    std::ostream out{&output};
    std::ostringstream err;
    vscode_debug::JSONOutput framed{out, err};
    vscode_debug::MessageChannel channel{framed};
    vscode_debug::JSONRPCDispatcher dispatcher;
    brisel::debug::ReplayDebugSession session{channel};
    std::string pending;
    std::deque<json> responses, events;
    int seq = 0;
};

// Nearest rank on a sorted copy; the caller's order is kept. For 200 values, p = 0.5 gives index
// 100, p = 0.95 gives 189 and p = 1 gives 199. The vector must not be empty, or size() - 1 wraps
// around; main ensures this by asking for at least one page.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * (values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work-dir> [steps] [elements] [pages]\n", argv[0]);
        return 2;
    }
    const long steps = argc > 2 ? std::atol(argv[2]) : 1000000;
    const long elements = argc > 3 ? std::atol(argv[3]) : 100000;
    const int pages = argc > 4 ? std::atoi(argv[4]) : 200;
    // atol and atoi give 0 for text that is not a number, which is refused here too. 200 elements
    // are the least for which a page of 100 starting at the middle is full: 100 + 100 = 200.
    if (steps < 1 || elements < 200 || pages < 1) {
        std::fprintf(stderr, "at least one step, 200 elements and one page\n");
        return 2;
    }
    // Everything is written below a subdirectory of its own, so the removal at the end leaves the
    // caller's directory alone. The closing slash lets file names be appended as plain text.
    const std::string workDir = std::string(argv[1]) + "/array-paging/";
    const std::string workspace = workDir + "workspace";
    std::filesystem::create_directories(workspace);
    // An empty file stands for the recording's one source, BENCH.QX: a replay steps over moments
    // whose source the workspace does not hold, and this run needs its stops.
    testsupport::writeFile(workspace + "/bench.qx", "");
    auto start = Clock::now();
    if (!generate(workDir + "tmp.rpl", steps, elements)) return 1;
    std::printf("steps                         %ld, array of %ld (generated in %.1f s)\n", steps,
                elements, millisSince(start) / 1000);

    InProcessSession session;
    session.request("initialize", {{"adapterID", "quenx"}});
    start = Clock::now();
    const json environment = {{"selectedEnvironment", "e"},
                              {"environments", {{{"environment", "e"}}}}};
    // The environment goes in as JSON text inside a string, hence the dump. stopOnEntry brings the
    // first stop, which is awaited after configurationDone.
    session.request("launch", {{"ReplayTmpDir", workDir},
                               {"replayExecId", "1"},
                               {"enviromentInfo", environment.dump()},
                               {"workspace", workspace},
                               {"timeTravel", true},
                               {"stopOnEntry", true}});
    session.request("configurationDone", json::object());
    if (!session.stopped()) return 1;
    std::printf("load to the entry stop         %.0f ms\n", millisSince(start));
    start = Clock::now();
    // No breakpoint is set, so the next stop is the end of the recording, where N has had all its
    // changes.
    session.request("continue", {{"threadId", 1}});
    if (!session.stopped()) return 1;
    std::printf("continue to the end            %.0f ms\n", millisSince(start));

    // Each request needs a reference from the answer before it: frame, scope, then ARR. Such
    // references hold only while the replay stays stopped, so nothing resumes it from here on.
    const json frames = session.request("stackTrace", {{"threadId", 1}});
    const json scopes =
        session.request("scopes", {{"frameId", frames["body"]["stackFrames"][0]["id"]}});
    const json locals = session.request(
        "variables", {{"variablesReference", scopes["body"]["scopes"][0]["variablesReference"]}});
    // 0 can mark "not found" because the protocol uses it for a variable without children. The
    // size test also rejects an ARR listed with the wrong number of elements.
    int array = 0;
    for (const json& variable : locals["body"]["variables"])
        if (variable["name"] == "ARR" && variable.value("indexedVariables", 0) == elements)
            array = variable["variablesReference"];
    if (array == 0) {
        std::fprintf(stderr, "ARR is not listed with its %ld elements: %s\n", elements,
                     locals.dump().c_str());
        return 1;
    }

    // Times one page from building the request to the parsed answer. A page that is not 100 long
    // would spoil the comparison, so it ends the run.
    const auto page = [&](long first) {
        const auto pageStart = Clock::now();
        const json answer = session.request("variables", {{"variablesReference", array},
                                                          {"filter", "indexed"},
                                                          {"start", first},
                                                          {"count", 100}});
        const double ms = millisSince(pageStart);
        if (answer["body"]["variables"].size() != 100) {
            std::fprintf(stderr, "a page of %zu at %ld\n", answer["body"]["variables"].size(),
                         first);
            std::exit(1);
        }
        return ms;
    };
    // Taken before any other page and reported alone, so that a first-use cost shows here and not
    // in the middle series.
    const double firstPage = page(elements / 2);
    // The fixed seed repeats the same positions from run to run.
    std::mt19937 random(12345);
    // Picks a page number, not an element: with 100,000 elements it is 0 to 999, so starts run
    // from 0 to 99,900 and the last page is still full.
    std::uniform_int_distribution<long> position(0, elements / 100 - 1);
    std::vector<double> times, middle;
    // The two series alternate, so a slow spell of the machine falls on both.
    for (int i = 0; i < pages; ++i) {
        times.push_back(page(position(random) * 100));
        middle.push_back(page(elements / 2));
    }
    start = Clock::now();
    // Without filter, start and count the request asks for all children at once.
    const json whole = session.request("variables", {{"variablesReference", array}});
    const double wholeMs = millisSince(start);

    std::printf("first page, middle of the array  %.3f ms\n", firstPage);
    std::printf("page of 100, random, median      %.3f ms\n", percentile(times, 0.5));
    std::printf("page of 100, random, p95         %.3f ms\n", percentile(times, 0.95));
    std::printf("page of 100, random, max         %.3f ms\n", percentile(times, 1.0));
    std::printf("page of 100, middle, median      %.3f ms\n", percentile(middle, 0.5));
    std::printf("unpaged listing of %zu           %.1f ms\n", whole["body"]["variables"].size(),
                wholeMs);
    std::filesystem::remove_all(workDir);
    return 0;
}
