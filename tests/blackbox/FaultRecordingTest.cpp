// The recording database removed, truncated or overwritten while a session
// uses it, in both modes. Whatever the replay can still read, the adapter
// keeps answering every request, failures come back as error responses, the
// replay reaches its end, and the program ends with status 0 when the
// editor leaves.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

enum class When { BeforeConfigurationDone, AtABreakpoint, WhileRunningFreely };

struct Damage {
    const char* label;
    std::function<void(const std::string& database)> apply;
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"removed", [](const std::string& db) { std::filesystem::remove(db); }},
        {"truncated to half",
         [](const std::string& db) {
             ASSERT_EQ(
                 ::truncate(db.c_str(), static_cast<off_t>(std::filesystem::file_size(db) / 2)), 0);
         }},
        {"truncated to nothing",
         [](const std::string& db) { ASSERT_EQ(::truncate(db.c_str(), 0), 0); }},
        {"overwritten with text",
         [](const std::string& db) { testsupport::writeFile(db, std::string(4096, 'x')); }},
    };
    return list;
}

// A large recording, so that a free run still reads it when it is damaged;
// line 2 is every step but the first.
constexpr long kMoments = 200000;

// Sends a request and checks that it is answered: successfully, or as an
// error response with a message.
json answered(testsupport::DapClient& client, const std::string& command, const json& arguments) {
    const json response = client.request(command, arguments, 20s);
    if (!response.value("success", false)) {
        EXPECT_FALSE(response.value("message", "").empty()) << response;
    }
    return response;
}

// A list in the body of a response; empty in an error response.
json bodyList(const json& response, const char* name) {
    const json body = response.value("body", json::object());
    return body.is_object() ? body.value(name, json::array()) : json::array();
}

// What the editor asks at a stop, with the references of the answers.
void inspect(testsupport::DapClient& client) {
    answered(client, "threads", nullptr);
    const json top = bodyList(
        answered(client, "stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}}),
        "stackFrames");
    answered(client, "stackTrace", {{"threadId", 1}, {"startFrame", 1}, {"levels", 19}});
    const int frameId = top.empty() ? 1 : top[0].value("id", 1);
    for (const json& scope : bodyList(answered(client, "scopes", {{"frameId", frameId}}), "scopes"))
        answered(client, "variables",
                 {{"variablesReference", scope.value("variablesReference", 0)}});
    answered(client, "evaluate",
             {{"expression", "nCount"}, {"frameId", frameId}, {"context", "watch"}});
}

// The replay reaches the end of the recording: without time travel it
// ends there by itself; with time travel each continue goes on to the next
// stop, the last one at the end.
void reachTheEnd(testsupport::DapClient& client, bool travel) {
    if (!travel) {
        EXPECT_TRUE(client.waitForEvent("terminated", 120s).has_value());
        return;
    }
    for (int stop = 0; stop < 10; ++stop) {
        answered(client, "continue", {{"threadId", 1}});
        const auto next = client.waitFor(
            [](const json& m) {
                return m.value("event", "") == "stopped" || m.value("event", "") == "terminated";
            },
            120s);
        ASSERT_TRUE(next.has_value()) << "neither a stop nor the end after a continue";
        if ((*next)["event"] == "terminated") return;
        const json body = next->value("body", json::object());
        if (body.value("description", "") == "End of the recording") return;
    }
    ADD_FAILURE() << "the replay never reached the end of the recording";
}

void runDamagedSession(const Damage& damage, When when, bool travel) {
    replayscenario::ReplaySession s;
    s.recordSql(replayscenario::longRecordingSql("MAIN.QX", kMoments));
    s.addSource("main.qx");
    const std::string database = s.workDir + "tmp.rpl";
    s.start(json::object(), {{"timeTravel", travel}, {"stopOnEntry", false}});
    // Three early hits on line 2 when stopping at a breakpoint; none otherwise.
    if (when == When::AtABreakpoint) s.setBreakpoints(s.workspace + "/main.qx", {2});
    if (when == When::BeforeConfigurationDone) damage.apply(database);
    s.configurationDone();
    if (when == When::AtABreakpoint) {
        ASSERT_TRUE(s.nextStop(30s).has_value());
        damage.apply(database);
        for (int stop = 0; stop < 3; ++stop) {
            inspect(s.client);
            answered(s.client, "next", {{"threadId", 1}});
            const auto next = s.client.waitFor(
                [](const json& m) {
                    return m.value("event", "") == "stopped" ||
                           m.value("event", "") == "terminated";
                },
                30s);
            ASSERT_TRUE(next.has_value()) << "neither a stop nor the end after a step";
            if ((*next)["event"] == "terminated") break;
        }
        // Breakpoints off: the rest of the replay in one run.
        answered(s.client, "setBreakpoints",
                 {{"source", {{"path", s.workspace + "/main.qx"}}},
                  {"breakpoints", json::array()},
                  {"lines", json::array()}});
        answered(s.client, "continue", {{"threadId", 1}});
    } else if (when == When::WhileRunningFreely) {
        damage.apply(database);
    }
    // The replay ends, damaged or not, and the adapter still answers.
    reachTheEnd(s.client, travel);
    inspect(s.client);
    answered(s.client, "continue", {{"threadId", 1}});
    s.finish(20s);
}

TEST(FaultRecording, ADamagedRecordingNeverStopsTheAdapterAnswering) {
    const std::vector<std::pair<const char*, When>> moments = {
        {"before configurationDone", When::BeforeConfigurationDone},
        {"while stopped at a breakpoint", When::AtABreakpoint},
        {"while the replay runs freely", When::WhileRunningFreely},
    };
    for (const bool travel : {false, true}) {
        for (const auto& [whenLabel, when] : moments) {
            for (const Damage& damage : damages()) {
                SCOPED_TRACE(std::string(damage.label) + " " + whenLabel +
                             (travel ? " (time travel)" : ""));
                runDamagedSession(damage, when, travel);
            }
        }
    }
}

}  // namespace
