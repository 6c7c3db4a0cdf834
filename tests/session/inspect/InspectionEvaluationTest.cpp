// The inspector of a stop: the scopes prepared for the innermost frame, watch
// values with their references, and the frames of one stop registered once.

#include <gtest/gtest.h>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "session/inspect/StopInspector.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using brisel::debug::PublishedStop;
using brisel::debug::StopInspector;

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

// Builds the recording anew for each test and replays it through a real emulator, so the inspector
// sees frames and symbols as loaded from a database, not from a fake provider.
class InspectionEvaluation : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
        // The schema goes first because the inserts need its tables. The file must be complete
        // before the emulator is opened on it and loads it into memory.
        testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + kRecording);
        emulator = std::make_unique<orvreplay::ReplayHalvornEmulator>(path, "1");
        emulator->loadDbToMem();
    }

    // A stop at the moment (0-based), its frames linked to the emulator, as
    // the event loop publishes it.
    PublishedStop stopAt(orvreplay::Moment moment) {
        // The move comes first, since the stack trace is read at the emulator's current moment.
        emulator->moveTo(moment);
        PublishedStop stop;
        // Each call makes a new generation, so two stops at the same moment still count as
        // different stops. The first one gets 1.
        stop.generation = ++generation;
        stop.moment = moment;
        for (auto& frame : emulator->getStackTrace()) {
            // A frame answers for its variables through the emulator and its level, so both are
            // set before the stop is handed out.
            frame->setEmulator(emulator.get());
            frame->setFrameLevel(frame->getStackLevel());
            stop.frames.push_back({frame, brisel::debug::FileCache("main.qx", "/ws/main.qx")});
        }
        return stop;
    }

    static std::vector<std::string> names(const std::vector<vscode_debug::Scope>& scopes) {
        std::vector<std::string> result;
        for (const auto& scope : scopes) result.push_back(scope.name);
        return result;
    }

    // Owned by the fixture, while the frames of a stop hold only a plain pointer to it. A stop
    // must therefore not be used after the test that made it.
    std::unique_ptr<orvreplay::ReplayHalvornEmulator> emulator;
    std::uint64_t generation = 0;
};

TEST_F(InspectionEvaluation, ScopesFollowTheEnvironmentFlags) {
    struct Case {
        brisel::debug::ScopeVisibility visibility;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{false, false, false}, {"Local"}},
        {{true, false, false}, {"Local", "Static"}},
        {{true, true, true}, {"Local", "Static", "Public"}},  // no private recorded
        {{false, false, true}, {"Local", "Public"}},
    };
    // One stop serves every case, while each case has its own inspector, so no registered frame or
    // scope carries over between the flag settings.
    const PublishedStop stop = stopAt(0);
    for (const Case& c : cases) {
        StopInspector inspector(c.visibility, 1000, 1000);
        // Asking for the frames registers them and yields the id that scopes needs.
        const int frameId = inspector.frames(stop).at(0).id;
        const auto scopes = inspector.scopes(stop, frameId);
        ASSERT_TRUE(scopes.has_value());
        EXPECT_EQ(names(*scopes), c.expected);
        for (const auto& scope : *scopes)
            EXPECT_TRUE(inspector.variables(scope.variablesReference).has_value()) << scope.name;
        // The innermost frame's scopes are the ones prepared with the stop.
        EXPECT_EQ(inspector.scopes(stop, frameId)->front().variablesReference,
                  scopes->front().variablesReference);
    }
}

TEST_F(InspectionEvaluation, WatchValuesAndTheirReferences) {
    StopInspector inspector({}, 1000, 1000);
    vscode_debug::EvaluateResponseBody before;
    // With no frame in this stop and no earlier stop to fall back on, watch returns false instead
    // of giving a result.
    EXPECT_FALSE(inspector.watch(PublishedStop(), "n", before));  // no stop listed a frame yet
    const PublishedStop stop = stopAt(0);
    struct Case {
        const char* expression;
        const char* result;
        bool expandable;
    };
    // Lower-case expressions find the upper-case names. An array shows its length, so E gives
    // "[0]" and A gives "[1]", but only A has something to expand. An unknown name is no failure:
    // it yields "NIL".
    const Case cases[] = {
        {"n", "5", false},  {"E", "[0]", false},  {"o", "object", true},
        {"a", "[1]", true}, {"zz", "NIL", false},
    };
    for (const Case& c : cases) {
        vscode_debug::EvaluateResponseBody body;
        // The frames were not asked for beforehand, so watch must register those of the stop
        // itself.
        ASSERT_TRUE(inspector.watch(stop, c.expression, body));
        EXPECT_EQ(body.result, c.result) << c.expression;
        if (c.expandable) {
            EXPECT_TRUE(inspector.variables(body.variablesReference).has_value()) << c.expression;
        } else {
            // A watch marks a result that cannot be expanded with -1, also for the empty array.
            EXPECT_EQ(body.variablesReference, -1) << c.expression;
        }
    }
}

TEST_F(InspectionEvaluation, EachStopRegistersItsFramesOnce) {
    StopInspector inspector({}, 1000, 1000);
    const PublishedStop first = stopAt(0);
    const int firstId = inspector.frames(first).at(0).id;
    // The same generation comes in twice, so the inspector must recognise the stop and return the
    // id it gave before.
    EXPECT_EQ(inspector.frames(first).at(0).id, firstId) << "asked twice, registered once";
    const PublishedStop second = stopAt(1);
    const int secondId = inspector.frames(second).at(0).id;
    // The second stop adds its frame under a higher number and does not reuse the first, which is
    // why the old id can still be answered below.
    EXPECT_GT(secondId, firstId);
    // The frame of an earlier stop still answers.
    EXPECT_TRUE(inspector.scopes(second, firstId).has_value());
    // An id that was never given out yields no value, which differs from a known frame with an
    // empty list of scopes.
    EXPECT_FALSE(inspector.scopes(second, secondId + 50).has_value());
    // A stop that lists no frame keeps the innermost frame of the one before
    // for watches.
    PublishedStop empty;
    // A fresh generation makes this a new stop and not a repeat of the second. Having no frames,
    // it leaves the innermost frame of the second stop in use, where N is still 5.
    empty.generation = ++generation;
    vscode_debug::EvaluateResponseBody body;
    ASSERT_TRUE(inspector.watch(empty, "n", body));
    EXPECT_EQ(body.result, "5");
}

}  // namespace
