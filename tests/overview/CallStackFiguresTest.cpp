// Self and total moments, calls and the deepest stack, on runs whose stack
// is known moment by moment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overview/OverviewReader.h"
#include "tests/overview/OverviewRecordings.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using overviewtest::functionNamed;
using overviewtest::overviewOf;
using testsupport::RecordedMoment;

// Figures for one function. Self counts the moments it is on top of the stack, total the moments
// it is anywhere on it, and calls the frames opened for it.
struct Expected {
    const char* function;
    std::int64_t self, total, calls;
    // Needed when two functions share a name, as the two RUN functions do below.
    const char* source = "";  // any
};

// The size check rules out functions that were not listed; after it each one is looked up by name,
// so the order of the list does not matter. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void expectFunctions(const qxoverview::Overview& overview, const std::vector<Expected>& expected) {
    ASSERT_EQ(overview.functions.size(), expected.size());
    for (const Expected& e : expected) {
        const auto& function = functionNamed(overview, e.function, e.source);
        EXPECT_EQ(function.self, e.self) << e.function;
        EXPECT_EQ(function.total, e.total) << e.function;
        EXPECT_EQ(function.calls, e.calls) << e.function;
    }
}

// MAIN calls FACT, which calls itself once; then MAIN calls HELP.
const std::vector<RecordedMoment> kRecursion = {
    {"MAIN.QX", "MAIN", 1, 1},  {"MAIN.QX", "FACT", 10, 2}, {"MAIN.QX", "FACT", 10, 3},
    {"MAIN.QX", "FACT", 11, 3}, {"MAIN.QX", "FACT", 12, 2}, {"MAIN.QX", "MAIN", 2, 1},
    {"UTIL.QX", "HELP", 20, 2}, {"MAIN.QX", "MAIN", 3, 1},
};

TEST(CallStackFigures, RecursionCountsEachMomentOnceInTheTotal) {
    const auto overview = overviewOf(kRecursion);
    // FACT is on top for moments 2 to 5, so its self is 4. Two of its frames are open at moments 3
    // and 4, yet each moment adds one to the total, giving 4 rather than 6. The return to level 2
    // continues the first call, so calls stays at 2.
    expectFunctions(overview, {{"MAIN", 3, 8, 1}, {"FACT", 4, 4, 2}, {"HELP", 1, 1, 1}});
    EXPECT_EQ(overview.summary.moments, 8);
    EXPECT_EQ(overview.summary.calls, 4);
    EXPECT_EQ(overview.summary.deepestStack, 3);
    EXPECT_EQ(overview.summary.functions, 3);
    EXPECT_EQ(overview.summary.sources, 2);
    // Ranked by self moments.
    EXPECT_EQ(overview.functions[0].name, "FACT");
    EXPECT_EQ(overview.functions[1].name, "MAIN");
}

// In the third case the return to A at level 1 closes both B and C, so the later C at level 3 sits
// straight on A: B's total stays at 2 and C counts a second call.
TEST(CallStackFigures, ALevelKeepsItsFunctionOrCallsAnother) {
    struct Case {
        const char* label;
        std::vector<RecordedMoment> moments;
        std::vector<Expected> expected;
        // Counts open frames, not the level number: the case with levels 0, 7 and 9 has at most
        // two frames open and gives 2.
        std::int64_t deepest;
    };
    const Case cases[] = {
        {"the same function at the same level continues its call",
         {{"A.QX", "A", 1, 1}, {"A.QX", "A", 2, 1}, {"A.QX", "A", 3, 1}},
         {{"A", 3, 3, 1}},
         1},
        {"another function at the same level is a call that replaces it",
         {{"A.QX", "A", 1, 1}, {"A.QX", "B", 1, 1}, {"A.QX", "B", 2, 1}, {"A.QX", "A", 2, 1}},
         {{"A", 2, 2, 2}, {"B", 2, 2, 1}},
         1},
        {"a return to a lower level ends every frame above it",
         {{"A.QX", "A", 1, 1},
          {"A.QX", "B", 1, 2},
          {"A.QX", "C", 1, 3},
          {"A.QX", "A", 2, 1},
          {"A.QX", "C", 2, 3}},
         {{"A", 2, 5, 1}, {"B", 1, 2, 1}, {"C", 2, 2, 2}},
         3},
        {"levels need not be consecutive",
         {{"A.QX", "A", 1, 0}, {"A.QX", "B", 1, 7}, {"A.QX", "A", 2, 0}, {"A.QX", "B", 2, 9}},
         {{"A", 2, 4, 1}, {"B", 2, 2, 2}},
         2},
        {"a moment below the first level starts a new bottom frame",
         {{"A.QX", "A", 1, 2}, {"A.QX", "B", 1, 1}, {"A.QX", "A", 2, 2}},
         {{"A", 2, 2, 2}, {"B", 1, 2, 1}},
         2},
        {"the same name in two sources is two functions",
         {{"A.QX", "RUN", 1, 1}, {"B.QX", "RUN", 1, 2}, {"B.QX", "RUN", 2, 2}},
         {{"RUN", 1, 3, 1, "A.QX"}, {"RUN", 2, 2, 1, "B.QX"}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto overview = overviewOf(c.moments);
        EXPECT_EQ(overview.summary.deepestStack, c.deepest);
        expectFunctions(overview, c.expected);
    }
}

TEST(CallStackFigures, DeepRecursionTotalsEveryMomentOnce) {
    // DIVE calls itself 400 levels deep, then everything returns to MAIN.
    std::vector<RecordedMoment> moments = {{"MAIN.QX", "MAIN", 1, 1}};
    // Each pass opens one more frame, so 400 DIVE frames are open at the end. Adding one per open
    // frame at each moment would total 80200 instead of 400.
    for (int level = 2; level <= 401; ++level) moments.push_back({"DIVE.QX", "DIVE", 5, level});
    moments.push_back({"MAIN.QX", "MAIN", 2, 1});
    const auto overview = overviewOf(moments);
    expectFunctions(overview, {{"MAIN", 2, 402, 1}, {"DIVE", 400, 400, 400}});
    EXPECT_EQ(overview.summary.deepestStack, 401);
}

TEST(CallStackFigures, SourcesAreKnownByTheirRecordedName) {
    // The builder writes a SOURCE and a STACK_FRAME row per moment.
    testsupport::RecordingBuilder recording;
    recording.moment(1, "MAIN.QX", "MAIN", 3, 1)
        .moment(2, "MAIN.QX", "WORK", 9, 2)
        .moment(3, "MAIN.QX", "MAIN", 4, 1);
    const std::string path = recording.build();
    const auto overview =
        qxoverview::readOverview(path, testsupport::RecordingBuilder::kExecutionId);
    // All three moments recorded MAIN.QX, and they must fold into one source; the ASSERT also
    // guards the index below.
    ASSERT_EQ(overview.sources.size(), 1u);
    EXPECT_EQ(overview.sources[0].moments, 3);
    expectFunctions(overview, {{"MAIN", 2, 3, 1}, {"WORK", 1, 1, 1}});
}

}  // namespace
