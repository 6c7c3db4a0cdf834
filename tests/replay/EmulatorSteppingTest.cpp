// The emulator's walk over a timeline, driven on the test's own thread by a
// scripted listener: which moments each command reports, the rebuilt call
// stack, and the breakpoint registry.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <deque>
#include <string>
#include <vector>

#include "replay/EmulatorListener.h"
#include "replay/ReplayHalvornEmulator.h"
#include "tests/replay/ReplayFixture.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace orvreplay {
namespace {

using replaytest::Moment;

// Answers 4 to the first report and 0 (stop) to every later one; while
// stopped, hands out the scripted commands one by one. With none left it
// ends the run, so a test never waits.
class ScriptedListener : public EmulatorListener {
public:
    // The script is taken by value and moved in, so consuming it leaves the WalkCase it came from
    // unchanged. Inside the initializers the outer name is the member and the one in parentheses
    // the parameter.
    ScriptedListener(ReplayHalvornEmulator& emulator, std::deque<int> commands)
        : emulator(emulator), commands(std::move(commands)) {}

    int processGetAction(std::string sourceName, int line) override {
        if (first) {
            first = false;
            return kActionContinue;
        }
        reportedLines.push_back(line);
        reportedSources.push_back(sourceName);
        return kActionStopped;
    }
    // Hands out one command per poll and removes it. With the script empty it asks the emulator to
    // stop, which is how startDebug gets to return in a test whose timeline has moments left.
    int processDebugIdle() override {
        if (commands.empty()) {
            emulator.requestStop();
            return kActionStopped;
        }
        const int command = commands.front();
        commands.pop_front();
        return command;
    }
    // The cases rely on this being called when the timeline runs out but not after requestStop, so
    // the flag tells the two endings apart.
    void stopEmulation() override { ended = true; }
    void setThreadId(const std::string& id) override { threadId = id; }
    // Returns at once: the walk runs on the test's own thread, so nobody else could post a command
    // to wait for.
    void waitForCommand(std::chrono::milliseconds) override {}

    // Held by reference, so the emulator has to be constructed before the listener.
    ReplayHalvornEmulator& emulator;
    std::deque<int> commands;
    bool first = true;
    bool ended = false;
    std::string threadId;
    // Grows in step with reportedSources: the same index in both describes the same report.
    std::vector<int> reportedLines;
    std::vector<std::string> reportedSources;
};

// main calls a (level 1), which calls b (level 2); b returns to a, a to main.
const std::vector<Moment> kNested = {
    {"MAIN.QX", "MAIN", 10, 0}, {"MAIN.QX", "MAIN", 11, 0}, {"A.QX", "A", 20, 1},
    {"A.QX", "A", 21, 1},       {"B.QX", "B", 30, 2},       {"B.QX", "B", 31, 2},
    {"A.QX", "A", 22, 1},       {"MAIN.QX", "MAIN", 12, 0}, {"MAIN.QX", "MAIN", 13, 0},
};

// a's call into b returns straight to main, two levels down.
const std::vector<Moment> kDoubleReturn = {
    {"MAIN.QX", "MAIN", 10, 0}, {"A.QX", "A", 20, 1}, {"A.QX", "A", 21, 1},
    {"B.QX", "B", 30, 2},       {"MAIN.QX", "MAIN", 11, 0}, {"MAIN.QX", "MAIN", 12, 0},
};

// The same line executed twice in a row, then once more later.
const std::vector<Moment> kRepeatedLine = {
    {"LOOP.QX", "MAIN", 5, 0}, {"LOOP.QX", "MAIN", 6, 0}, {"LOOP.QX", "MAIN", 6, 0},
    {"LOOP.QX", "MAIN", 7, 0}, {"LOOP.QX", "MAIN", 6, 0},
};

// The source is spelled as in the recording, such as MAIN.QX. The line is signed so that the
// checks can also ask for a negative one.
struct Breakpoint {
    std::string source;
    int line;
};

// One scripted walk: the recording, the breakpoints set before it starts, the commands given at
// successive stops, and what the listener must have seen by the end.
struct WalkCase {
    const char* what;
    // Points at one of the recordings above, which several cases share; it is dereferenced without
    // a check, so it must not be null.
    const std::vector<Moment>* moments;
    std::vector<Breakpoint> breakpoints;
    std::deque<int> commands;
    std::vector<int> reportedLines;
    // False means the script ran out while the timeline still had moments; true means the walk
    // reached the end.
    bool ended;
};

TEST(EmulatorStepping, CommandsReportTheExpectedMoments) {
    // Commands are consumed only at stops, so a case that is to reach the end needs one for each
    // stop. In the repeated-line case three continues answer the stops at 6, 6 and 6, and the
    // third runs off the end.
    const WalkCase cases[] = {
        {"continue with no breakpoint runs to the end", &kNested, {}, {}, {}, true},
        {"continue stops at a breakpoint, resuming never reports it again",
         &kNested, {{"A.QX", 21}}, {kActionContinue}, {21}, true},
        {"continue reports consecutive moments on one line",
         &kRepeatedLine, {{"LOOP.QX", 6}}, {kActionContinue, kActionContinue, kActionContinue},
         {6, 6, 6}, true},
        {"step over a call reports the caller's next moment once",
         &kNested, {{"MAIN.QX", 11}}, {kActionStepOver}, {11, 12}, false},
        {"step over at a function's last moment reports the caller",
         &kNested, {{"B.QX", 31}}, {kActionStepOver}, {31, 22}, false},
        {"step over past a return that drops two levels stops there",
         &kDoubleReturn, {{"A.QX", 21}}, {kActionStepOver, kActionStepOver}, {21, 11, 12}, false},
        {"step into reports the callee's first moment",
         &kNested, {{"MAIN.QX", 11}}, {kActionStepInto, kActionStepInto}, {11, 20, 21}, false},
        {"step out of a call two levels deep",
         &kNested, {{"B.QX", 30}}, {kActionStepOut, kActionStepOut}, {30, 22, 12}, false},
        {"step out of a level-one call skips the deeper one",
         &kNested, {{"A.QX", 20}}, {kActionStepOut}, {20, 12}, false},
        {"step out of the outermost function runs to the end",
         &kNested, {{"MAIN.QX", 10}}, {kActionStepOut}, {10}, true},
        {"step over at the last moment ends the timeline",
         &kNested, {{"MAIN.QX", 13}}, {kActionStepOver}, {13}, true},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own emulator, since breakpoints and the position in the timeline
        // would otherwise carry over to the next one.
        ReplayHalvornEmulator emulator(replaytest::buildRecording(*c.moments), "1");
        ScriptedListener listener(emulator, c.commands);
        emulator.setEventLoop(&listener);
        for (const Breakpoint& b : c.breakpoints) {
            // A refused breakpoint would make the expected lines meaningless. The fatal assertion
            // leaves the whole test, not just this case.
            ASSERT_TRUE(emulator.setBreakPoint(b.source, b.source, b.line));
        }
        // Runs the entire walk on this thread and returns once it has ended or been stopped, so
        // the listener can be read below without any locking.
        emulator.startDebug();
        EXPECT_EQ(listener.reportedLines, c.reportedLines);
        EXPECT_EQ(listener.ended, c.ended);
        EXPECT_EQ(listener.threadId, "1");
    }
}

TEST(EmulatorStepping, PauseMakesAContinueReportTheNextMoment) {
    // The answer is a constant true, so the pause is never cleared by resuming and applies to
    // every advance.
    class PausingListener : public ScriptedListener {
    public:
        using ScriptedListener::ScriptedListener;
        bool isPauseRequested() override { return true; }
    };
    ReplayHalvornEmulator emulator(replaytest::buildRecording(kNested), "1");
    // No breakpoint is set, so the pause alone causes the stops: 10 is reported, the one continue
    // leads to 11, and the empty script ends the run there.
    PausingListener listener(emulator, {kActionContinue});
    emulator.setEventLoop(&listener);
    emulator.startDebug();
    // Every advance asks, so a continue under a pause reports each moment.
    EXPECT_EQ(listener.reportedLines, (std::vector<int>{10, 11}));
}

// One expected frame. A row of these runs from the innermost frame to the outermost, the order in
// which getStackTrace returns them.
struct FrameShape {
    int line;
    int level;
};

// A moment on a level already present replaces that frame, so 21 takes the place of 20 while 10
// stays below. A moment on a lower level drops everything deeper: 11 on level 0 removes both 30
// and 21.
TEST(EmulatorStepping, CallStackKeepsOneFramePerLevel) {
    ReplayHalvornEmulator emulator(replaytest::buildRecording(kDoubleReturn), "1");
    // The timeline is loaded before it is walked by hand, without a listener. The stack is still
    // empty at this point because no action has read a moment yet.
    emulator.loadDbToMem();
    emulator.stackMoment();
    EXPECT_TRUE(emulator.getStackTrace().empty());
    const std::vector<std::vector<FrameShape>> expected = {
        {{10, 0}},
        {{20, 1}, {10, 0}},
        {{21, 1}, {10, 0}},
        {{30, 2}, {21, 1}, {10, 0}},
        {{11, 0}},
        {{12, 0}},
    };
    // Row number step holds the stack after step + 1 calls of action, each of which advances by
    // one moment.
    for (size_t step = 0; step < expected.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "after moment " << step + 1);
        ASSERT_TRUE(emulator.action());
        const auto trace = emulator.getStackTrace();
        // Fatal, because the loop below indexes both lists up to the size of the trace.
        ASSERT_EQ(trace.size(), expected[step].size());
        for (size_t i = 0; i < trace.size(); ++i) {
            EXPECT_EQ(trace[i]->getLine(), expected[step][i].line);
            EXPECT_EQ(trace[i]->getStackLevel(), expected[step][i].level);
        }
        EXPECT_EQ(emulator.getCurrentStackLevel(), expected[step][0].level);
    }
    EXPECT_FALSE(emulator.action());
    EXPECT_TRUE(emulator.hasTimelineEnded());
    EXPECT_EQ(emulator.getStackTrace().size(), 1u) << "the last moment stays readable";
}

// The end has to be announced even though there is no moment to walk over.
TEST(EmulatorStepping, EmptyTimelineEndsAtOnceWithoutReports) {
    ReplayHalvornEmulator emulator(replaytest::buildRecording({}), "1");
    ScriptedListener listener(emulator, {});
    emulator.setEventLoop(&listener);
    emulator.startDebug();
    EXPECT_TRUE(listener.ended);
    EXPECT_TRUE(listener.reportedLines.empty());
}

// The check that each breakpoint would run on its own: the reference the
// executed-lines index must agree with.
bool referenceQuery(const std::string& path, const std::string& executionId,
                    const std::string& source, int line) {
    // The handles start as null so that the cleanup below works on every path; finalizing a null
    // statement does nothing.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // The subquery limits the search to moments that the given execution's timeline points at, so
    // a line recorded only for another execution, or for none, does not count.
    const char* sql =
        "SELECT 1 as BREAKPOINT_POSSIBLE FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON "
        " SM.STACKFRAMEID= SF.ID INNER JOIN SOURCE ON SOURCEID=SOURCE.ID WHERE  SM.ID IN (SELECT "
        "CURRENTSTACKMOMENTID FROM TIMELINE WHERE TARGETID = ? ORDER BY CURRENTSTACKMOMENTID)  AND "
        "SOURCENAME = ? AND SOURCELINE = ?  ORDER BY TIMELINEID ";
    // Stays false if the statement cannot be prepared, which reads the same as a line that was not
    // executed.
    bool possible = false;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        // Parameters are numbered from 1. SQLITE_TRANSIENT makes SQLite take its own copy of the
        // text.
        sqlite3_bind_text(statement, 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, source.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(statement, 3, line);
        // One step is enough: a row means at least one matching moment, and how many there are
        // does not matter.
        possible = sqlite3_step(statement) == SQLITE_ROW;
    }
    // The statement goes before the connection, as sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return possible;
}

TEST(EmulatorStepping, BreakpointChecksAgreeWithThePerBreakpointQuery) {
    // Execution 1 runs MAIN.QX and A.QX; execution 2 (added below) runs
    // OTHER.QX line 99 and MAIN.QX line 50, which execution 1 never reaches.
    std::string sql = replaytest::recordingSql(kNested);
    // Ids from 10 and 100 upwards keep clear of the rows already inserted, since a clash on a
    // primary key would fail. Frame 11 reuses source 1, so both executions share MAIN.QX.
    sql +=
        "INSERT INTO SOURCE VALUES (10, 'OTHER.QX', '');\n"
        "INSERT INTO STACK_FRAME VALUES (10, 10, 'X');\n"
        "INSERT INTO STACK_FRAME VALUES (11, 1, 'MAIN');\n"
        "INSERT INTO STACK_MOMENT VALUES (100, 10, 99, 0, 100, 100);\n"
        "INSERT INTO STACK_MOMENT VALUES (101, 11, 50, 0, 101, 101);\n"
        "INSERT INTO TIMELINE VALUES (100, 2, 100);\n"
        "INSERT INTO TIMELINE VALUES (101, 2, 101);\n"
        // a moment no timeline row points at
        "INSERT INTO STACK_MOMENT VALUES (102, 11, 60, 0, 102, 102);\n";
    const std::string path = testsupport::testTmpDir() + "/check.rpl";
    testsupport::buildDatabase(path, sql);

    const Breakpoint checks[] = {
        {"MAIN.QX", 10}, {"MAIN.QX", 13}, {"A.QX", 22},  {"B.QX", 31},   {"MAIN.QX", 14},
        {"main.qx", 10}, {"Main.QX", 11}, {"MAIN", 10},  {"A.QX", 30},   {"OTHER.QX", 99},
        {"MAIN.QX", 50}, {"MAIN.QX", 60}, {"", 0},       {"MAIN.QX ", 10}, {"MAIN.QX", -10},
    };
    // Execution 3 gets no row in the SQL added above; it covers an id with nothing to match.
    for (const std::string executionId : {"1", "2", "3"}) {
        ReplayHalvornEmulator emulator(path, executionId);
        for (const Breakpoint& b : checks) {
            SCOPED_TRACE(executionId + " " + b.source + ":" + std::to_string(b.line));
            const bool expected = referenceQuery(path, executionId, b.source, b.line);
            EXPECT_EQ(emulator.validBreakpoint(b.source, b.line), expected);
            // Setting a breakpoint must give the same verdict as asking about it, and those
            // registered earlier in the loop must not sway later answers.
            EXPECT_EQ(emulator.setBreakPoint(b.source, b.source, b.line), expected);
        }
    }
    // Sanity of the table itself: both answers occur.
    EXPECT_TRUE(referenceQuery(path, "1", "MAIN.QX", 10));
    EXPECT_FALSE(referenceQuery(path, "1", "MAIN.QX", 50));
}

TEST(EmulatorStepping, BreakpointOnANeverExecutedLineIsRefusedAndNeverReported) {
    ReplayHalvornEmulator emulator(replaytest::buildRecording(kNested), "1");
    ScriptedListener listener(emulator, {kActionContinue});
    emulator.setEventLoop(&listener);
    EXPECT_FALSE(emulator.setBreakPoint("MAIN.QX", "main.qx", 14));
    EXPECT_TRUE(emulator.setBreakPoint("MAIN.QX", "main.qx", 12));
    EXPECT_TRUE(emulator.setBreakPoint("MAIN.QX", "main.qx", 13));
    emulator.startDebug();
    EXPECT_EQ(listener.reportedLines, (std::vector<int>{12, 13}));
}

}  // namespace
}  // namespace orvreplay
