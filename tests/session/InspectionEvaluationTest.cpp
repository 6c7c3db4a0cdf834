// The event loop's evaluation of a reported moment for inspection: the scopes
// prepared for the current frame, watch values with their references, and
// the release of what a report registered when the replay did not stop there.

#include <gtest/gtest.h>

#include "replay/ReplayDebugEventLoop.h"
#include "symbols/VariableContainerReplay.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using brisel::debug::ReplayDebugEventLoop;

// MAIN.QX:MAIN at level 1, steps 1 to 3; every variable shows from step 1.
const char* const kRecording = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
INSERT INTO STACK_MOMENT VALUES (1, 1, 1, 1, 1, 1), (2, 1, 2, 1, 2, 2), (3, 1, 3, 1, 3, 3);
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
CREATE TEMP TABLE CHANGE (VARIABLEID INTEGER, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER,
                          PARENTID INTEGER, TYPE TEXT, VALUE TEXT);
INSERT INTO CHANGE VALUES
  (1, 'LOCAL',   'N',     0, 0, 'Numeric', '5'),
  (2, 'LOCAL',   'E',     0, 0, 'Array',   ''),
  (3, 'LOCAL',   'O',     0, 0, 'Object',  ''),
  (4, 'LOCAL',   'A',     0, 0, 'Array',   ''),
  (5, 'LOCAL',   '[1]',   1, 4, 'Numeric', '1'),
  (6, 'STATIC',  'S',     0, 0, 'Numeric', '2'),
  (7, 'PUBLIC',  'P',     0, 0, 'Numeric', '3');
INSERT INTO VARIABLE SELECT VARIABLEID, MODIFIER, NAME, TREELEVEL FROM CHANGE;
INSERT INTO VARIABLE_VALUE SELECT VARIABLEID, TYPE, VALUE FROM CHANGE;
INSERT INTO VARIABLEMOMENTENTITY SELECT VARIABLEID, VARIABLEID, VARIABLEID, 1, 1, PARENTID
  FROM CHANGE;
)sql";

// Stands in for the session: stop and end events are dropped, while frames and variables go into
// real handle tables, so that a test can look up whether a number is still registered.
class Host : public brisel::debug::ReplayHost {
  public:
    bool isConfigured() const override { return true; }
    brisel::debug::FileCache getFileInfo(std::string name, bool) override {
        // The path is put together without a look at the disk, so the recording's source needs no
        // file.
        return brisel::debug::FileCache(name, "/ws/" + name);
    }
    void SendStoppedEventEvent(std::string, std::string, std::string) override {}
    void SendTerminateEvent() override {}
    const brisel::compile::EnvironmentInfo& getEnvironmentInfo() const override {
        return environment;
    }
    brisel::debug::FrameHandles& frameHandles() override { return frames; }
    brisel::debug::VariableHandles& variableHandles() override { return variables; }
    int getCurrentFrameId() const override { return currentFrameId; }
    void setCurrentFrameId(int id) override { currentFrameId = id; }

    brisel::compile::EnvironmentInfo environment;
    brisel::debug::FrameHandles frames;
    brisel::debug::VariableHandles variables;
    // Set through setCurrentFrameId during a report; the tests read it to learn which frame that
    // report registered.
    int currentFrameId = 0;
};

class InspectionEvaluation : public ::testing::Test {
  protected:
    void SetUp() override {
        path = testsupport::testTmpDir() + "/tmp.rpl";
        testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + kRecording);
    }

    // The emulator at the given step (1-based), without the replay thread.
    std::unique_ptr<ReplayDebugEventLoop> loopAt(int step) {
        // "1" is the execution that the rows of TIMELINE above belong to.
        auto loop = std::make_unique<ReplayDebugEventLoop>(path, "1", &host);
        auto& emulator = loop->getEmulator();
        emulator.loadDbToMem();
        emulator.stackMoment();
        // action() goes one step ahead and tells whether there was one. The recording has three
        // moments, so a loop at step 1 can take two more.
        for (int i = 0; i < step; ++i) EXPECT_TRUE(emulator.action());
        return loop;
    }

    std::vector<std::string> scopeNames(const ReplayDebugEventLoop& loop) {
        std::vector<std::string> names;
        for (const auto& scope : loop.getTopScopes()) names.push_back(scope.name);
        return names;
    }

    std::string path;
    Host host;
};

TEST_F(InspectionEvaluation, ScopesFollowTheEnvironmentFlags) {
    struct Case {
        // The flags for static, private and public variables; Local is expected whatever they say.
        // The names are compared as a list, so their order counts as well.
        bool statics, privates, publics;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {false, false, false, {"Local"}},
        {true, false, false, {"Local", "Static"}},
        {true, true, true, {"Local", "Static", "Public"}},  // no private recorded
        {false, false, true, {"Local", "Public"}},
    };
    // One loop serves all the cases, which shows that evalLoop reads the flags anew at each report
    // and does not keep those of the first.
    auto loop = loopAt(1);
    for (const Case& c : cases) {
        host.environment.debug_showStatics = c.statics;
        host.environment.debug_showPrivates = c.privates;
        host.environment.debug_showPublic = c.publics;
        loop->evalLoop();
        EXPECT_EQ(scopeNames(*loop), c.expected);
        // Looked up before the next evalLoop, which releases the scopes of a report that was not
        // kept.
        for (const auto& scope : loop->getTopScopes())
            EXPECT_NE(host.variables.get(scope.variablesReference), nullptr) << scope.name;
    }
}

TEST_F(InspectionEvaluation, WatchValuesAndTheirReferences) {
    auto loop = loopAt(1);
    vscode_debug::EvaluateResponseBody before;
    EXPECT_FALSE(loop->getWatchExpressionValue(before, "n"));  // no report listed a frame yet
    loop->evalLoop();
    struct Case {
        const char* expression;
        const char* result;
        bool expandable;
    };
    const Case cases[] = {
        {"n", "5", false},  {"E", "[0]", false},  {"o", "object", true},
        {"a", "[1]", true}, {"zz", "NIL", false},
    };
    for (const Case& c : cases) {
        vscode_debug::EvaluateResponseBody body;
        ASSERT_TRUE(loop->getWatchExpressionValue(body, c.expression));
        EXPECT_EQ(body.result, c.result) << c.expression;
        if (c.expandable) {
            auto container = host.variables.get(body.variablesReference);
            ASSERT_NE(container, nullptr) << c.expression;
        } else {
            // -1 stands for no reference: the editor has nothing to expand.
            EXPECT_EQ(body.variablesReference, -1) << c.expression;
        }
    }
}

TEST_F(InspectionEvaluation, ReportsThatDidNotStopReleaseTheirRegistrations) {
    host.environment.debug_showStatics = true;
    auto loop = loopAt(1);
    loop->evalLoop();  // passed without a stop
    // Both numbers are noted now because the next report replaces the current frame and the list
    // of scopes.
    const int passedFrame = host.currentFrameId;
    const int passedScope = loop->getTopScopes().at(0).variablesReference;
    ASSERT_TRUE(loop->getEmulator().action());
    loop->evalLoop();  // stops here
    // Has to follow the evalLoop it is meant for: it marks what that report registered as kept, so
    // later reports leave it alone.
    loop->keepReportRegistrations();
    const int stopFrame = host.currentFrameId;
    const int stopScope = loop->getTopScopes().at(0).variablesReference;
    EXPECT_EQ(host.frames.get(passedFrame), nullptr);
    EXPECT_EQ(host.variables.get(passedScope), nullptr);
    // Numbering goes on: nothing is handed out twice.
    EXPECT_GT(stopFrame, passedFrame);
    // With statics shown the passed report had two scopes, Local and Static, numbered from
    // passedScope. The new number must lie past both, hence the + 1.
    EXPECT_GT(stopScope, passedScope + 1);

    ASSERT_TRUE(loop->getEmulator().action());
    loop->evalLoop();  // the next report keeps what the stop registered
    EXPECT_NE(host.frames.get(stopFrame), nullptr);
    EXPECT_NE(host.variables.get(stopScope), nullptr);
    // The frame of the stop and that of the latest report; the one passed at the start is gone.
    EXPECT_EQ(host.frames.size(), 2u);
    // Registrations made for the editor between reports are never released.
    vscode_debug::EvaluateResponseBody body;
    ASSERT_TRUE(loop->getWatchExpressionValue(body, "o"));
    // Releases what the report before it registered, since that one was not kept, but not the
    // reference handed out for the watch.
    loop->evalLoop();
    EXPECT_NE(host.variables.get(body.variablesReference), nullptr);
}

}  // namespace
