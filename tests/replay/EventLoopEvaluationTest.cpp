// The frames the event loop lists for a moment, checked without the replay
// thread: the emulator is advanced by hand and the stack evaluated.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "replay/ReplayDebugEventLoop.h"
#include "symbols/Type.h"
#include "tests/replay/FakeReplayHost.h"
#include "tests/replay/ReplayFixture.h"

namespace brisel::debug {
namespace {

using replaytest::FakeReplayHost;
using replaytest::Moment;

// Loads the timeline and reads the given number of moments, leaving the emulator at the last one.
// Asking for more than the recording holds fails the assertion, which leaves only this helper and
// not the calling test.
void advance(ReplayDebugEventLoop& loop, int moments) {
    auto& emulator = loop.getEmulator();
    emulator.loadDbToMem();
    emulator.stackMoment();
    for (int i = 0; i < moments; ++i) ASSERT_TRUE(emulator.action());
}

// The expected parts of a listed frame. The column is not among them because expectFrames requires
// 1 throughout.
struct ListedFrame {
    std::string name;
    int line;
    std::string sourceName;
    std::string sourcePath;
    // 0 for a source found in the workspace; 666 for one that was not, whose recorded name then
    // serves as both name and path.
    int sourceReference;
};

// Compares position by position, so the order of the frames counts too. The size check is fatal
// because the loop indexes both lists.
void expectFrames(const std::vector<vscode_debug::StackFrame>& frames,
                  const std::vector<ListedFrame>& expected) {
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        EXPECT_EQ(frames[i].name, expected[i].name);
        EXPECT_EQ(frames[i].line, expected[i].line);
        EXPECT_EQ(frames[i].column, 1);
        EXPECT_EQ(frames[i].source.name, expected[i].sourceName);
        EXPECT_EQ(frames[i].source.path, expected[i].sourcePath);
        EXPECT_EQ(frames[i].source.sourceReference, expected[i].sourceReference);
    }
}

// One moment per level, so after three advances all three are on the stack at once: A on top,
// HELPER in the middle and MAIN at the bottom.
const std::vector<Moment> kThreeLevels = {
    {"MAIN.QX", "MAIN", 10, 0},
    {"LIB{1}", "HELPER", 20, 1},
    {"A.QX", "A", 30, 2},
};

// The innermost frame is kept apart from its callers, which are listed from the inside out. HELPER
// appears under the name "internal" because of its source, while the other two keep their function
// names.
TEST(EventLoopEvaluation, ListsInnermostFrameOnTopAndCallersBelow) {
    FakeReplayHost host({"MAIN.QX", "A.QX"});
    ReplayDebugEventLoop loop(replaytest::buildRecording(kThreeLevels), "1", &host);
    advance(loop, 3);
    loop.doEvalStack();

    expectFrames(loop.getTopFrames(), {{"A", 30, "a.qx", "/workspace/src/a.qx", 0}});
    expectFrames(loop.getCallerFrames(), {{"internal", 20, "LIB{1}", "LIB{1}", 666},
                                          {"MAIN", 10, "main.qx", "/workspace/src/main.qx", 0}});
    // Consecutive ids, the innermost one current; a "{" source is never looked up.
    const int top = loop.getTopFrames()[0].id;
    EXPECT_EQ(host.getCurrentFrameId(), top);
    EXPECT_EQ(loop.getCallerFrames()[0].id, top + 1);
    EXPECT_EQ(loop.getCallerFrames()[1].id, top + 2);
    EXPECT_EQ(host.lookups(), (std::vector<std::string>{"A.QX", "MAIN.QX"}));
    // Each frame selects its variables by its own recorded level.
    for (int id = top; id <= top + 2; ++id) {
        const auto frame = host.frameHandles().get(id);
        // Fatal, as the frame is dereferenced right after.
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getFrameLevel(), frame->getStackLevel());
        EXPECT_EQ(frame->getEmulator(), &loop.getEmulator());
    }
}

TEST(EventLoopEvaluation, UnresolvedSourcesAndTheIgnoreFlag) {
    struct Case {
        const char* what;
        std::set<std::string> known;
        bool ignoreSourceNotFound;
        size_t topFrames;
        size_t callerFrames;
    };
    const Case cases[] = {
        {"unresolved frames are listed with reference 666", {}, false, 1, 2},
        {"ignore flag with an unresolved innermost frame lists nothing", {"MAIN.QX"}, true, 0, 0},
        {"ignore flag concerns only the innermost frame", {"A.QX"}, true, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeReplayHost host(c.known);
        host.environment.debug_ignoreSourceNotFound = c.ignoreSourceNotFound;
        // A marker value: if evaluation lists nothing, it must still be there afterwards, which
        // shows that the current frame was not touched.
        host.setCurrentFrameId(42);
        ReplayDebugEventLoop loop(replaytest::buildRecording(kThreeLevels), "1", &host);
        advance(loop, 3);
        loop.doEvalStack();
        EXPECT_EQ(loop.getTopFrames().size(), c.topFrames);
        EXPECT_EQ(loop.getCallerFrames().size(), c.callerFrames);
        if (c.topFrames == 0) {
            EXPECT_EQ(host.getCurrentFrameId(), 42) << "kept from before";
        } else if (c.known.count("MAIN.QX") == 0) {
            // Guards the access to the second caller below.
            ASSERT_EQ(c.callerFrames, 2u);
            expectFrames({loop.getCallerFrames()[1]}, {{"MAIN", 10, "MAIN.QX", "MAIN.QX", 666}});
        }
    }
}

// The timeline is not advanced here, so the stack is empty. Evaluating it must neither list a
// frame nor create a handle.
TEST(EventLoopEvaluation, NoMomentReadListsNoFrame) {
    FakeReplayHost host({"MAIN.QX"});
    ReplayDebugEventLoop loop(replaytest::buildRecording(kThreeLevels), "1", &host);
    loop.doEvalStack();
    EXPECT_TRUE(loop.getTopFrames().empty());
    EXPECT_TRUE(loop.getCallerFrames().empty());
    EXPECT_EQ(host.frameHandles().size(), 0u);
}

// Collects the names of a frame's local variables in the order the frame returns them. An unknown
// id gives an empty list, so a missing frame shows up as a failed comparison, not as a null
// access.
std::vector<std::string> localNames(FakeReplayHost& host, int frameId) {
    std::vector<std::string> names;
    const auto frame = host.frameHandles().get(frameId);
    if (!frame) return names;
    for (const auto& value : frame->getVariables(tableSymbol::Type::Local)) {
        names.push_back(value->getName());
    }
    return names;
}

// Levels only have to grow inwards; they need not start at 0 or be consecutive. With levels 1 and
// 4 there are still just two frames, and each must find its variables by its recorded level, not
// by its position in the list.
TEST(EventLoopEvaluation, FramesListTheirOwnLocalsWhateverTheOutermostLevel) {
    struct Case {
        const char* what;
        int outerLevel;
        int innerLevel;
    };
    const Case cases[] = {
        {"levels from 0", 0, 1},
        {"levels from 1", 1, 2},
        {"levels that skip", 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Moment> moments = {
            {"MAIN.QX", "MAIN", 10, c.outerLevel},
            {"MAIN.QX", "MAIN", 11, c.outerLevel},
            {"MAIN.QX", "SUB", 20, c.innerLevel},
            {"MAIN.QX", "SUB", 21, c.innerLevel},
        };
        FakeReplayHost host({"MAIN.QX"});
        ReplayDebugEventLoop loop(
            replaytest::buildRecording(moments, {{1, "OUTER_X", "1"}, {3, "INNER_Y", "2"}}), "1",
            &host);
        advance(loop, 4);
        loop.doEvalStack();
        // Both size checks are fatal because the first element of each list is read below.
        ASSERT_EQ(loop.getTopFrames().size(), 1u);
        ASSERT_EQ(loop.getCallerFrames().size(), 1u);
        EXPECT_EQ(localNames(host, loop.getTopFrames()[0].id),
                  (std::vector<std::string>{"INNER_Y"}));
        EXPECT_EQ(localNames(host, loop.getCallerFrames()[0].id),
                  (std::vector<std::string>{"OUTER_X"}));
    }
}

TEST(EventLoopCommands, PostedCodesAreWhatTheNextPollAnswers) {
    FakeReplayHost host;
    ReplayDebugEventLoop loop(replaytest::buildRecording(kThreeLevels), "1", &host);
    // Before anything is posted, a poll answers that the replay stays stopped.
    EXPECT_EQ(loop.processDebugIdle(), orvreplay::kActionStopped);
    // Pairs each command method with the code the next poll must return. The methods are called
    // through member pointers so that one loop covers all four.
    const std::pair<void (ReplayDebugEventLoop::*)(), int> commands[] = {
        {&ReplayDebugEventLoop::UIContinue, orvreplay::kActionContinue},
        {&ReplayDebugEventLoop::UIStepInto, orvreplay::kActionStepInto},
        {&ReplayDebugEventLoop::UIStepOver, orvreplay::kActionStepOver},
        {&ReplayDebugEventLoop::UIStepOut, orvreplay::kActionStepOut},
    };
    // The same event loop is used throughout, so each poll must answer the command just posted and
    // not an earlier one.
    for (const auto& command : commands) {
        (loop.*command.first)();
        EXPECT_EQ(loop.processDebugIdle(), command.second);
    }
    // The thread id is the execution id given to the constructor.
    EXPECT_EQ(loop.getThreadId(), "1");
    // Not started: nothing runs, so there is nothing to pause.
    EXPECT_FALSE(loop.UIPause());
}

// The second call for key X replaces the lines, so 10 is gone and 30 is present, but the file name
// and path of the first call stay.
TEST(EventLoopBreakpoints, ASourceRegisteredTwiceKeepsItsFirstFileAndNewLines) {
    FakeReplayHost host;
    ReplayDebugEventLoop loop(replaytest::buildRecording(kThreeLevels), "1", &host);
    loop.setBreakPoints("X", "x.qx", "/a/x.qx", {{10, ""}, {20, "c"}});
    loop.setBreakPoints("X", "X.QX", "/b/X.QX", {{30, ""}});
    const QuenxSource source = loop.getSource("X");
    EXPECT_EQ(source.fileName, "x.qx");
    EXPECT_EQ(source.path, "/a/x.qx");
    std::string condition;
    EXPECT_FALSE(loop.hasBreakPoint("X", 10, condition));
    EXPECT_TRUE(loop.hasBreakPoint("X", 30, condition));
    EXPECT_FALSE(loop.hasBreakPoint("x", 30, condition)) << "keys are case-sensitive";
    // An unknown key yields a source with an empty name, which is how a caller can recognize it.
    EXPECT_TRUE(loop.getSource("Y").name.empty());
}

}  // namespace
}  // namespace brisel::debug
