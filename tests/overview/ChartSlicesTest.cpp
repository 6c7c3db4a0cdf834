// The chart's columns: how the run is cut into slices, and what each
// column says about its slice (depth, the sources at each stack level, the
// function on top, its lines and times).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "overview/OverviewReader.h"
#include "tests/overview/OverviewRecordings.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using overviewtest::bandSources;
using overviewtest::overviewOf;
using testsupport::RecordedMoment;
using Levels = std::vector<std::string>;

TEST(ChartSlices, TheRunIsCutIntoAtMost1600EvenSlices) {
    for (const long moments : {1L, 5L, 1600L, 1601L, 3201L, 5000L}) {
        SCOPED_TRACE(moments);
        const std::string path = testsupport::testTmpDir() + "/run" + std::to_string(moments);
        testsupport::buildDatabase(path, testsupport::busyRecordingSql("MAIN.QX", moments, "i", 1));
        const auto overview = qxoverview::readOverview(path, "1");
        const auto& columns = overview.columns;
        ASSERT_EQ(static_cast<long>(columns.size()), std::min(moments, 1600L));
        std::int64_t next = 0, smallest = moments, largest = 0;
        for (const auto& column : columns) {
            EXPECT_EQ(column.firstMoment, next) << "columns follow each other";
            next += column.moments;
            smallest = std::min(smallest, column.moments);
            largest = std::max(largest, column.moments);
            // Time stamp n at the n-th moment.
            EXPECT_EQ(column.from.millis, column.firstMoment + 1);
            EXPECT_EQ(column.to.millis, column.firstMoment + column.moments);
            EXPECT_LE(column.firstLine, column.lastLine);
        }
        EXPECT_EQ(next, moments) << "every moment in one column";
        EXPECT_LE(largest - smallest, 1) << "slices as even as the count allows";
    }
}

// 4800 moments: three per column. Columns 0 to 2 are set apart; every other
// moment is MAIN of A.QX at level 1.
std::vector<RecordedMoment> threePerColumn() {
    std::vector<RecordedMoment> moments(4800, {"A.QX", "MAIN", 1, 1});
    const RecordedMoment set[] = {
        // column 0: a call into B.QX for two of its three moments
        {"A.QX", "MAIN", 1, 1},
        {"B.QX", "SUB", 5, 2},
        {"B.QX", "SUB", 7, 2},
        // column 1: X of C.QX replaces MAIN at level 1 for two moments
        {"C.QX", "X", 30, 1},
        {"C.QX", "X", 31, 1},
        {"A.QX", "MAIN", 2, 1},
        // column 2: three levels, one moment each on top
        {"A.QX", "MAIN", 3, 1},
        {"B.QX", "SUB", 6, 2},
        {"C.QX", "DEEP", 40, 3},
    };
    std::copy(std::begin(set), std::end(set), moments.begin());
    return moments;
}

TEST(ChartSlices, EachLevelTakesTheSourceOfMostOfItsMoments) {
    const auto overview = overviewOf(threePerColumn());
    ASSERT_EQ(overview.columns.size(), 1600u);
    struct Case {
        std::size_t column;
        std::int64_t depth;
        Levels levels;
        const char* top;
        int firstLine, lastLine;
    };
    const Case cases[] = {
        {0, 2, {"A.QX", "B.QX"}, "SUB", 5, 7},
        {1, 1, {"C.QX"}, "X", 30, 31},
        // One moment each on top: the function met first in the run wins.
        {2, 3, {"A.QX", "B.QX", "C.QX"}, "MAIN", 3, 3},
        {3, 1, {"A.QX"}, "MAIN", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        const auto& column = overview.columns[c.column];
        EXPECT_EQ(column.moments, 3);
        EXPECT_EQ(column.depth, c.depth);
        EXPECT_EQ(bandSources(overview, column), c.levels);
        EXPECT_EQ(overview.functions.at(column.topFunction).name, c.top);
        EXPECT_EQ(column.firstLine, c.firstLine);
        EXPECT_EQ(column.lastLine, c.lastLine);
    }
}

TEST(ChartSlices, BandsAreRunsOfLevelsAndStopAtTheLevelLimit) {
    // MAIN, then DIVE of DIVE.QX deeper by one level at each moment.
    std::vector<RecordedMoment> moments = {{"A.QX", "MAIN", 1, 1}};
    for (int level = 2; level <= 300; ++level) moments.push_back({"DIVE.QX", "DIVE", 2, level});
    const auto overview = overviewOf(moments);
    ASSERT_EQ(overview.columns.size(), 300u);
    const auto& deepest = overview.columns.back();
    EXPECT_EQ(deepest.depth, 300) << "the depth is the whole stack's";
    ASSERT_EQ(deepest.bands.size(), 2u) << "A.QX, then DIVE.QX up to the limit";
    EXPECT_EQ(overview.sources.at(deepest.bands[0].first).name, "A.QX");
    EXPECT_EQ(deepest.bands[0].second, 1);
    EXPECT_EQ(overview.sources.at(deepest.bands[1].first).name, "DIVE.QX");
    EXPECT_EQ(deepest.bands[1].second, qxoverview::kChartBandLevels - 1);
    const auto& shallow = overview.columns[9];
    EXPECT_EQ(shallow.depth, 10);
    EXPECT_EQ(bandSources(overview, shallow),
              Levels({"A.QX", "DIVE.QX", "DIVE.QX", "DIVE.QX", "DIVE.QX", "DIVE.QX", "DIVE.QX",
                      "DIVE.QX", "DIVE.QX", "DIVE.QX"}));
}

TEST(ChartSlices, NoMomentsNoColumns) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    // The execution has a step whose moment is missing.
    testsupport::buildDatabase(
        path, testsupport::recordingSchemaSql() + "INSERT INTO TIMELINE VALUES (1, 1, 1);");
    const auto overview = qxoverview::readOverview(path, "1");
    EXPECT_TRUE(overview.columns.empty());
    EXPECT_EQ(overview.summary.moments, 0);
    EXPECT_FALSE(overview.summary.start.recorded);
    EXPECT_FALSE(overview.summary.durationMillis.has_value());
}

}  // namespace
