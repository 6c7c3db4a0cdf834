// A SOURCELINE that does not fit 32 bits: the editor counts lines in 32
// bits, so a wrapped line would show, and stop at a breakpoint, on another
// line. Either loader skips such a moment, the load logs the first one
// skipped, and every other moment keeps its line.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "tests/package/LogCapture.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<int> linesOf(const orvreplay::Timeline& timeline) {
    std::vector<int> lines;
    for (orvreplay::Moment m = 0; m < timeline.size(); ++m) lines.push_back(timeline.line(m));
    return lines;
}

TEST(LineRange, AMomentWhoseLineDoesNotFit32BitsIsSkippedNeverWrapped) {
    // Execution 1 runs lines 10 11 5 7 6 12; the third moment's line is replaced.
    const struct Case {
        const char* line;
        std::vector<int> lines;
    } cases[] = {
        {"4294967299", {10, 11, 7, 6, 12}},  // 2^32 + 3: wrapped, it would be line 3
        {"2147483648", {10, 11, 7, 6, 12}},  // 2^31: wrapped, -2147483648
        {"-2147483649", {10, 11, 7, 6, 12}},
        {"9223372036854775807", {10, 11, 7, 6, 12}},
        {"2147483647", {10, 11, 2147483647, 7, 6, 12}},  // the largest that fits
        {"-2147483648", {10, 11, -2147483648, 7, 6, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = testsupport::testTmpDir() + "/lines.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(
            path, replaytest::recording(std::string("UPDATE STACK_MOMENT SET SOURCELINE = ") +
                                        c.line + " WHERE ID = 3;")));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        packagetest::LogCapture log;
        const auto byStatements = orvreplay::loadTimelineByStatements(database, "1");
        const orvreplay::RecordingLoad load = orvreplay::loadRecording(path, "1", database);
        sqlite3_close(database);
        EXPECT_EQ(linesOf(*byStatements), c.lines);
        EXPECT_EQ(linesOf(*load.timeline), c.lines) << load.fallbackReason;
        const bool skipped = c.lines.size() == 5;
        const std::string text = log.text();
        const std::string said = std::string("its SOURCELINE ") + c.line + " does not fit 32 bits";
        EXPECT_EQ(text.find(said) != std::string::npos, skipped) << text;
        // The moment of CALC's call is the one gone: HELPER's comes third.
        const std::string third(load.timeline->text(load.timeline->functionName(2)));
        EXPECT_EQ(third, skipped ? "HELPER" : "CALC");
    }
}

}  // namespace
