// The timeline built from a recording: callers and activations as the
// replayed call stack shows them, the moments of each executed line, and the
// moments of each variable's changes.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <thread>
#include <vector>

#include "replay/load/ReferenceStatements.h"
#include "replay/timeline/Timeline.h"
#include "tests/support/ReplayFixture.h"

namespace orvreplay {
namespace {

using replaytest::Moment;

// Checks how a timeline answers questions about a recording: who called a moment, where its
// activation began, which moments ran a line and which ones changed a variable. The small cases go
// through this helper, which writes moments and changes to a database, loads them and closes the
// connection before returning. The assertions therefore read a timeline with no open database
// behind it. The large case feeds a TimelineBuilder directly instead. Moments count from 0 while
// the steps of the fixture count from 1, so a change at step 3 belongs to moment 2.
std::shared_ptr<const Timeline> load(const std::vector<replaytest::Moment>& moments,
                                     const std::vector<replaytest::VariableChange>& changes = {}) {
    const std::string path = replaytest::buildRecording(moments, changes);
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    auto timeline = loadTimelineByStatements(database, "1");
    sqlite3_close(database);
    return timeline;
}

// Copies the span into a vector, which gtest can compare with an expected list and print on
// failure. The order is kept, so the comparisons check the order of the moments as well as their
// presence.
std::vector<orvreplay::Moment> toVector(MomentSpan span) {
    return std::vector<orvreplay::Moment>(span.begin(), span.end());
}

// A caller is the last moment of the calling frame before the call, or -1 without one; an
// activation is named by its first moment. In the first case, A at moment 4 resumes after B
// returns: its caller is still moment 1 and its activation still began at moment 2. In the third
// case the stack goes from level 0 straight to 2, so the later drop to level 1 finds no frame
// there and opens an activation at moment 2, called from moment 0.
TEST(Timeline, CallersAndActivationsFollowTheReplayedStack) {
    struct Case {
        const char* label;
        std::vector<Moment> moments;
        std::vector<orvreplay::Moment> callers, activations;
    } cases[] = {
        {"call, nested call, returns",
         {{"M.QX", "MAIN", 1, 0},
          {"M.QX", "MAIN", 2, 0},
          {"A.QX", "A", 10, 1},
          {"B.QX", "B", 20, 2},
          {"A.QX", "A", 11, 1},
          {"M.QX", "MAIN", 3, 0}},
         {-1, -1, 1, 2, 1, -1},
         {0, 0, 2, 3, 2, 0}},
        {"a return two levels down continues the outer activation",
         {{"M.QX", "MAIN", 1, 0},
          {"A.QX", "A", 10, 1},
          {"B.QX", "B", 20, 2},
          {"M.QX", "MAIN", 2, 0}},
         {-1, 0, 1, -1},
         {0, 1, 2, 0}},
        {"a return to a level no frame holds starts an activation",
         {{"M.QX", "MAIN", 1, 0}, {"B.QX", "B", 20, 2}, {"A.QX", "A", 10, 1}, {"A.QX", "A", 11, 1}},
         {-1, 0, 0, 0},
         {0, 1, 2, 2}},
        {"recursion: every call is its own activation",
         {{"R.QX", "F", 1, 1},
          {"R.QX", "F", 1, 2},
          {"R.QX", "F", 1, 3},
          {"R.QX", "F", 2, 2},
          {"R.QX", "F", 2, 1}},
         {-1, 0, 1, 0, -1},
         {0, 1, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        const auto timeline = load(c.moments);
        // The size is asserted first because the loop indexes the expected vectors by the
        // timeline's moments; a longer timeline would read past their ends.
        ASSERT_EQ(timeline->size(), static_cast<orvreplay::Moment>(c.moments.size())) << c.label;
        for (orvreplay::Moment m = 0; m < timeline->size(); ++m) {
            EXPECT_EQ(timeline->caller(m), c.callers[m]) << c.label << " moment " << m;
            EXPECT_EQ(timeline->activationStart(m), c.activations[m]) << c.label << " moment " << m;
            EXPECT_EQ(timeline->line(m), c.moments[m].line) << c.label;
            EXPECT_EQ(timeline->stackLevel(m), c.moments[m].level) << c.label;
            // The recording numbers its steps from 1 in the order given, so moment 0 has id 1.
            EXPECT_EQ(timeline->timelineId(m), m + 1) << c.label;
            EXPECT_EQ(timeline->text(timeline->sourceName(m)), c.moments[m].source) << c.label;
            EXPECT_EQ(timeline->text(timeline->functionName(m)), c.moments[m].function) << c.label;
        }
    }
}

TEST(Timeline, LineIndexListsTheMomentsOfEachSourceLine) {
    const auto timeline = load({{"L.QX", "MAIN", 5, 0},
                                {"L.QX", "MAIN", 6, 0},
                                {"O.QX", "F", 6, 1},
                                {"L.QX", "MAIN", 6, 0},
                                {"L.QX", "MAIN", 7, 0}});
    const NameId loop = *timeline->findName("L.QX");
    const NameId other = *timeline->findName("O.QX");
    EXPECT_EQ(toVector(timeline->momentsAtLine(loop, 6)), (std::vector<orvreplay::Moment>{1, 3}));
    EXPECT_EQ(toVector(timeline->momentsAtLine(other, 6)), (std::vector<orvreplay::Moment>{2}));
    // A line that was not executed gives an empty span, not an error.
    EXPECT_TRUE(timeline->momentsAtLine(loop, 8).empty());
    EXPECT_EQ(timeline->linesOf(loop), (std::vector<int>{5, 6, 7}));
    // Names are matched with their case, so a lower-case spelling of a recorded source finds
    // nothing.
    EXPECT_FALSE(timeline->findName("l.qx").has_value());
}

// M.QX and A.QX each come back under a second function, which must not list them again: five
// moments give three sources, ordered by first appearance.
TEST(Timeline, SourcesAreListedOnceInTheOrderMet) {
    const auto timeline = load({{"M.QX", "MAIN", 1, 0},
                                {"A.QX", "A", 10, 1},
                                {"M.QX", "SUB", 5, 1},
                                {"B.QX", "B", 20, 2},
                                {"A.QX", "A2", 11, 1}});
    std::vector<std::string> names;
    for (const NameId source : timeline->sources()) names.emplace_back(timeline->text(source));
    EXPECT_EQ(names, (std::vector<std::string>{"M.QX", "A.QX", "B.QX"}));
    EXPECT_TRUE(load({})->sources().empty());
}

TEST(Timeline, ChangeIndexListsTheMomentsOfEachVariable) {
    const auto timeline =
        load({{"L.QX", "MAIN", 1, 0}, {"L.QX", "MAIN", 2, 0}, {"L.QX", "MAIN", 3, 0}},
             {{1, "A", "1"}, {1, "B", "1"}, {3, "A", "2"}});
    // Each change of the fixture records a variable of its own, numbered 1, 2, 3.
    EXPECT_EQ(toVector(timeline->changesOfVariable(1)), (std::vector<orvreplay::Moment>{0}));
    EXPECT_EQ(toVector(timeline->changesOfVariable(2)), (std::vector<orvreplay::Moment>{0}));
    EXPECT_EQ(toVector(timeline->changesOfVariable(3)), (std::vector<orvreplay::Moment>{2}));
    EXPECT_TRUE(timeline->changesOfVariable(4).empty());
    // Moment 0 has the two rows of step 1. Moment 1 has none, although the variables still hold
    // their values there: only rows recorded at the step are counted.
    EXPECT_EQ(timeline->changesAt(0).size(), 2u);
    EXPECT_EQ(timeline->changesAt(1).size(), 0u);
    EXPECT_EQ(timeline->changesAt(2).size(), 1u);
}

// The index is built by the first look-up: two threads asking at once right
// after the build, while one of them may still be building it, each find
// every moment of each variable.
TEST(Timeline, ALargeChangeIndexIsFoundByTwoThreadsAskingAtOnce) {
    constexpr int kMoments = 50000;
    constexpr int kCounters = 50;     // variable 1 + m % 50 changes at every moment m
    constexpr int kEveryThird = 999;  // and this one at every third
    TimelineBuilder builder;
    for (int m = 0; m < kMoments; ++m) {
        builder.addMoment("L.QX", "MAIN", 1 + m % 7, 0, m + 1, Timestamp{true, m, {}});
        // The row is appended under the same number the moment was given, m + 1, which ties it to
        // that moment. At m = 120 variable 21 changes, and 999 as well, because 120 is divisible
        // by 3.
        builder.changes().append(m + 1, "LOCAL", "N", "Numeric", "1", 1 + m % kCounters, 0, 0);
        if (m % 3 == 0)
            builder.changes().append(m + 1, "LOCAL", "T", "Numeric", "2", kEveryThird, 0, 0);
    }
    const std::shared_ptr<const Timeline> timeline = builder.finish();
    // Works out the answer by a plain scan, independent of the index: 1,000 moments for each
    // counter and 16,667 for variable 999.
    const auto expected = [](int variable) {
        std::vector<orvreplay::Moment> moments;
        for (int m = 0; m < kMoments; ++m) {
            if (variable == kEveryThird ? m % 3 == 0 : 1 + m % kCounters == variable)
                moments.push_back(m);
        }
        return moments;
    };
    const auto lookUpAll = [&](std::vector<std::string>& wrong) {
        // The last turn of the loop, 51, stands for variable 999, whose id does not follow on from
        // the counters.
        for (int variable = 1; variable <= kCounters + 1; ++variable) {
            const int id = variable > kCounters ? kEveryThird : variable;
            if (toVector(timeline->changesOfVariable(id)) != expected(id))
                wrong.push_back(std::to_string(id));
        }
    };
    // Each thread collects its mismatches in a vector of its own, so the timeline is the one
    // object both threads use at once.
    std::vector<std::string> wrongAside, wrongHere;
    std::thread aside([&] { lookUpAll(wrongAside); });
    lookUpAll(wrongHere);
    // The join has to come before wrongAside is read, since the other thread may still be writing
    // to it.
    aside.join();
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(wrongAside.empty()) << wrongAside.front();
    EXPECT_TRUE(wrongHere.empty()) << wrongHere.front();
    EXPECT_TRUE(timeline->changesOfVariable(kCounters + 1).empty());
}

TEST(Timeline, MissingTablesGiveAnEmptyTimeline) {
    sqlite3* database = nullptr;
    // A new in-memory database has no tables at all. The loader must still return a timeline
    // object, since the checks dereference it directly.
    sqlite3_open(":memory:", &database);
    const auto timeline = loadTimelineByStatements(database, "1");
    sqlite3_close(database);
    EXPECT_TRUE(timeline->empty());
    EXPECT_EQ(timeline->changes().rowCount(), 0u);
}

}  // namespace
}  // namespace orvreplay
