// The breakpoints of a source, and the registry that holds them per file.

#include <gtest/gtest.h>

#include <string>

#include "replay/travel/BreakpointRegistry.h"
#include "replay/travel/QuenxSource.h"

namespace brisel::debug {
namespace {

// Checks the containers that hold breakpoints: one source with a condition per line, and the
// registry that maps a key to such a source. Setting a key again replaces its lines but keeps the
// file it was first given. A snapshot is a fixed set, so later changes reach only the snapshots
// taken after them.
TEST(QuenxSource, KeepsTheLatestConditionPerLineAndLeavesMissesUntouched) {
    QuenxSource source("orders.qx", "ORDERS");
    EXPECT_EQ(source.fileName, "orders.qx");
    EXPECT_EQ(source.name, "ORDERS");
    EXPECT_TRUE(source.path.empty());
    source.addBreakPoint(10, "a");
    source.addBreakPoint(20, "");
    source.addBreakPoint(10, "b");
    EXPECT_EQ(source.breakpoints.size(), 2u);

    std::string condition = "untouched";
    EXPECT_FALSE(source.hasBreakPoint(11, condition));
    EXPECT_EQ(condition, "untouched");
    EXPECT_TRUE(source.hasBreakPoint(10, condition));
    EXPECT_EQ(condition, "b");
    EXPECT_TRUE(source.hasBreakPoint(20, condition));
    EXPECT_EQ(condition, "");
}

TEST(BreakpointRegistry, AKeyKeepsItsFirstFileAndTakesTheNewLines) {
    orvreplay::BreakpointRegistry registry;
    const auto before = registry.snapshot();
    registry.setBreakpoints("X", "x.abc", "/a/x.abc", {{10, ""}, {20, "c"}});
    registry.setBreakpoints("X", "X.ABC", "/b/X.ABC", {{30, ""}});
    const QuenxSource source = registry.getSource("X");
    EXPECT_EQ(source.fileName, "x.abc");
    EXPECT_EQ(source.path, "/a/x.abc");
    EXPECT_EQ(source.breakpoints.size(), 1u);
    EXPECT_EQ(source.breakpoints.count(30), 1u);
    EXPECT_TRUE(registry.getSource("x").fileName.empty()) << "keys are exact";
    // A set taken before stays as it was: a running command reads one set.
    EXPECT_TRUE(before->empty());
    // The list type is spelled out because setBreakpoints also takes lists of LineBreakpoint, and
    // a bare {} would not say which is meant. An empty list clears the lines of the key.
    registry.setBreakpoints("X", "x.abc", "/a/x.abc", std::vector<std::pair<int, std::string>>{});
    EXPECT_TRUE(registry.getSource("X").breakpoints.empty());
}

}  // namespace
}  // namespace brisel::debug
