// The expressions that name what a stop lists, over the protocol (time
// travel): at every stop of the demo recording and of a recursion, every
// variable of every scope of every frame, to its deepest member, carries an
// evaluateName, and evaluating it in its frame (as Add to Watch does) gives
// that variable back: its value and kind, or, for an array or object, one
// to expand with as many children.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/blackbox/TravelScenario.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace replayscenario;

// A real run stops a few dozen times; far more means the replay never ends.
constexpr int kMaxStops = 80;
// The demo nests four levels; deeper is a reference loop.
constexpr int kMaxDepth = 8;

class RoundTrip {
  public:
    explicit RoundTrip(ReplaySession& session) : session(session) {}

    // Steps in from the first stop to the end, checking every stop.
    // A step from the last moment stops there again, "End of the recording".
    void everyStop() {
        for (int stop = 0; stop < kMaxStops; ++stop) {
            checkStop();
            ASSERT_EQ(session.client.request("stepIn", {{"threadId", 1}})["success"], true);
            const auto next = session.nextStop();
            ASSERT_TRUE(next.has_value());
            if ((*next)["body"].value("description", "") == "End of the recording") return;
        }
        ADD_FAILURE() << "the replay never ended";
    }

    int checked = 0;  // variables whose expression gave them back
    int unnamed = 0;  // variables without an expression (listed in `skipped`)
    std::vector<std::string> skipped;

  private:
    void checkStop() {
        const json frames = session.stackTrace(0, 0)["body"]["stackFrames"];
        for (const json& frame : frames) {
            const json scopes = session.client.request("scopes", {{"frameId", frame["id"]}});
            for (const json& scope : scopes["body"]["scopes"])
                checkVariables(frame["id"], scope["variablesReference"], 0);
        }
    }

    void checkVariables(int frameId, int reference, int depth) {
        ASSERT_LT(depth, kMaxDepth);
        const json answer =
            session.client.request("variables", {{"variablesReference", reference}});
        ASSERT_EQ(answer["success"], true) << answer;
        for (const json& variable : answer["body"]["variables"]) {
            check(frameId, variable);
            const int nested = variable["variablesReference"];
            if (nested > 0) checkVariables(frameId, nested, depth + 1);
        }
    }

    void check(int frameId, const json& variable) {
        const std::string name = variable["name"];
        if (!variable.contains("evaluateName")) {
            ++unnamed;
            skipped.push_back(name);
            return;
        }
        const std::string expression = variable["evaluateName"];
        const json answer = session.client.request(
            "evaluate", {{"expression", expression}, {"frameId", frameId}, {"context", "watch"}});
        ASSERT_EQ(answer["success"], true) << expression << ": " << answer;
        const json& body = answer["body"];
        const std::string value = variable["value"];
        if (value == "array") {
            const int count = countOf(variable["variablesReference"]);
            EXPECT_EQ(body["result"], "[" + std::to_string(count) + "]") << expression;
            EXPECT_EQ(body["type"], "A") << expression;
        } else if (value == "object") {
            EXPECT_EQ(body["result"], "object") << expression;
            EXPECT_EQ(body["type"], "O") << expression;
            EXPECT_EQ(countOf(body["variablesReference"]), countOf(variable["variablesReference"]))
                << expression;
        } else {
            EXPECT_EQ(body["result"], value) << expression;
            EXPECT_EQ(body["type"], variable["type"]) << expression;
            EXPECT_EQ(body["variablesReference"], 0) << expression;
        }
        ++checked;
    }

    int countOf(int reference) {
        if (reference <= 0) return 0;
        const json answer =
            session.client.request("variables", {{"variablesReference", reference}});
        return static_cast<int>(answer["body"]["variables"].size());
    }

    ReplaySession& session;
};

const json kAllScopes = {
    {"debug_showStatics", true}, {"debug_showPrivates", true}, {"debug_showPublic", true}};

TEST(EvaluateName, EveryVariableOfTheDemoEvaluatesToItselfInItsFrame) {
    ReplaySession session;
    session.recordSql(
        testsupport::readFile(std::string(QX_SOURCE_DIR) + "/examples/demo/recording.sql"));
    session.workspace = std::string(QX_SOURCE_DIR) + "/examples/demo/workspace";
    session.start(kAllScopes, {{"timeTravel", true}, {"stopOnEntry", true}});
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    RoundTrip trip(session);
    trip.everyStop();
    EXPECT_GT(trip.checked, 200);
    EXPECT_EQ(trip.unnamed, 0) << ::testing::PrintToString(trip.skipped);
    session.finish();
}

// In a recursion each caller's N is its own activation's, and its
// expression names that one; the elements of ARR, which the recording
// names "1" and "2", are ARR[1] and ARR[2].
TEST(EvaluateName, EveryVariableOfARecursionEvaluatesToItselfInItsOwnFrame) {
    TravelSession travel;
    travel.launch({{"stopOnEntry", true}});
    travel.session.configurationDone();
    ASSERT_TRUE(travel.session.nextStop().has_value());
    RoundTrip trip(travel.session);
    trip.everyStop();
    EXPECT_GT(trip.checked, 50);
    EXPECT_EQ(trip.unnamed, 0) << ::testing::PrintToString(trip.skipped);
    travel.session.finish();
}

}  // namespace
