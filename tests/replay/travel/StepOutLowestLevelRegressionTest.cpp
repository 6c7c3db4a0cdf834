// A step out from a moment at the lowest stack level an int holds: no level
// lies below it, so the command runs to the end. Found by fuzzing: the level
// below was computed by subtracting one, which overflowed.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>

#include "replay/load/ReferenceStatements.h"
#include "replay/travel/StopSearch.h"
#include "tests/support/ReplayFixture.h"

namespace orvreplay {
namespace {

constexpr int kLowest = std::numeric_limits<int>::min();

TEST(StepOutLowestLevelRegression, RunsToTheEnd) {
    const std::string path = replaytest::buildRecording({{"MAIN.QX", "MAIN", 1, kLowest},
                                                         {"MAIN.QX", "MAIN", 2, kLowest},
                                                         {"MAIN.QX", "MAIN", 3, 0},
                                                         {"MAIN.QX", "MAIN", 4, kLowest}});
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    const auto timeline = loadTimelineByStatements(database, "1");
    sqlite3_close(database);
    ASSERT_EQ(timeline->size(), 4);
    ASSERT_EQ(timeline->stackLevel(0), kLowest);

    const BreakpointSet none;
    const SearchInputs inputs{*timeline, none, [](NameId) { return true; }};
    const StopPlan plan = planForward(inputs, ForwardCommand::StepOut, 0);
    EXPECT_TRUE(plan.ended);
    EXPECT_EQ(plan.moment, 3);
    // From a higher level, the lowest level is below it.
    const StopPlan fromHigher = planForward(inputs, ForwardCommand::StepOut, 2);
    EXPECT_FALSE(fromHigher.ended);
    EXPECT_EQ(fromHigher.moment, 3);
}

}  // namespace
}  // namespace orvreplay
