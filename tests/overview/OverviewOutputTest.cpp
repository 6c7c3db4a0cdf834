// What the overview writes: the JSON text, the page that holds it, and the
// file that appears whole or not at all.

#include <dirent.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "overview/OverviewError.h"
#include "overview/OverviewFile.h"
#include "overview/OverviewJson.h"
#include "overview/OverviewPage.h"
#include "overview/OverviewReader.h"
#include "overview/OverviewReport.h"
#include "tests/overview/OverviewRecordings.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using overviewtest::overviewOf;

// A folder that cannot be opened gives an empty list, the same as an empty folder. The names come
// in whatever order readdir gives them, so a test may compare the list as a whole only when it
// expects a single name.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(dir.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(folder);
    }
    return names;
}

// The text between the page's data element's tags.
std::string embeddedData(const std::string& page) {
    // The tag has to match the page's own letter for letter. When it is not found the function
    // returns an empty text, which is no JSON, so the accept check in the test fails.
    const std::string open = R"(<script type="application/json" id="overview-data">)";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return "";
    const std::size_t from = start + open.size();
    // The data ends at the first closing script tag after it, which is also where an HTML parser
    // ends the element. A recorded closing tag left as it was would cut the JSON short here, and
    // the test would see broken JSON.
    return page.substr(from, page.find("</script>", from) - from);
}

TEST(OverviewOutput, RecordedTextsCannotBreakTheJsonOrThePage) {
    // A name that closes the data element, quotes, a control character and
    // a byte that is no UTF-8 (Windows-1252's e acute).
    const std::string hostile = "</script><b>\"x\"\t\xE9";
    // The text enters the recording in two ways, as names in the moments and as a time stamp in
    // the SQL. It holds no single quote, so it can stand between the quotes of the UPDATE as it
    // is.
    const auto overview = overviewOf({{hostile, hostile, 1, 1}},
                                     "UPDATE STACK_MOMENT SET TIMESTAMP = '" + hostile + "';");
    const std::string json = qxoverview::overviewJson(overview);
    ASSERT_TRUE(nlohmann::json::accept(json)) << json;
    const auto parsed = nlohmann::json::parse(json);
    // The lone byte E9 comes out as C3 A9, the UTF-8 form of the same letter. The markup, the
    // quotes and the tab come back unchanged once the JSON is parsed.
    const std::string readable = "</script><b>\"x\"\t\xC3\xA9";
    EXPECT_EQ(parsed["sources"][0]["name"], readable);
    EXPECT_EQ(parsed["functions"][0]["name"], readable);
    EXPECT_EQ(parsed["summary"]["start"], readable);

    const std::string page = qxoverview::overviewPage(json);
    const std::string data = embeddedData(page);
    ASSERT_TRUE(nlohmann::json::accept(data)) << data;
    EXPECT_EQ(nlohmann::json::parse(data), parsed) << "the page holds the same JSON";
    // The parsed data still has the '<' of the names, so the page has to carry it in an escaped
    // form that JSON reads back. With no '<' in the data, a recorded text cannot close the
    // element.
    EXPECT_EQ(data.find('<'), std::string::npos);
    EXPECT_EQ(page.find(qxoverview::kDataPlaceholder), std::string::npos);
}

// SQLite lets a column hold values of other types than expected, so the rows mix NULL, blobs, text
// and numbers. The reader must neither throw nor drop a moment: five go in, and the sums below
// come to five.
TEST(OverviewOutput, OddColumnValuesStillGiveSoundFigures) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, testsupport::recordingSchemaSql() + R"sql(
        INSERT INTO SOURCE VALUES (1, NULL, NULL), (2, X'00FF', 3.5);
        INSERT INTO STACK_FRAME VALUES (1, 1, NULL), (2, 2, 'F'), (3, 1, X'41');
        -- (id, frame, line, level, step, time stamp)
        INSERT INTO STACK_MOMENT VALUES
          (1, 1, 'abc', NULL, 1, -9223372036854775808), (2, 2, 9999999999, 'x', 2, 1.5),
          (3, 3, -5, 2147483647, 3, X'00'), (4, 2, 7, -2147483648, 4, NULL),
          (5, 1, NULL, 0, 5, 9223372036854775807);
        INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
    )sql");
    const auto overview = qxoverview::readOverview(path, "1");
    const std::string json = qxoverview::overviewJson(overview);
    ASSERT_TRUE(nlohmann::json::accept(json)) << json;
    EXPECT_EQ(overview.summary.moments, 5);
    // From -9223372036854775808 to 9223372036854775807 is 2^64 - 1 milliseconds, more than a
    // signed 64-bit number holds. The duration is left unset rather than wrapped round to -1.
    EXPECT_FALSE(overview.summary.durationMillis.has_value()) << "the difference does not fit";
    std::int64_t sourceMoments = 0;
    for (const auto& source : overview.sources) sourceMoments += source.moments;
    EXPECT_EQ(sourceMoments, 5);
    std::int64_t selfMoments = 0;
    for (const auto& function : overview.functions) {
        // Each moment adds to the self figure of one function, so these figures sum to the
        // moments. A total may not pass five either, whatever stack levels the rows claim, here
        // from -2147483648 to 2147483647.
        selfMoments += function.self;
        EXPECT_LE(function.self, function.total);
        EXPECT_LE(function.total, 5);
    }
    EXPECT_EQ(selfMoments, 5);
}

TEST(OverviewOutput, LongTextTimeStampsAreCutOnACharacter) {
    // Each character takes two bytes, so the even offsets are the places between characters. The
    // expected text is the first kTimeTextLimit bytes of the 80, which ends on a whole character
    // as long as that limit is even.
    std::string stamp;
    for (int i = 0; i < 40; ++i) stamp += "\xC3\xA9";  // 80 bytes of e acute
    const auto overview = overviewOf({{"MAIN.QX", "MAIN", 1, 1}},
                                     "UPDATE STACK_MOMENT SET TIMESTAMP = '" + stamp + "';");
    EXPECT_EQ(overview.summary.start.text, stamp.substr(0, qxoverview::kTimeTextLimit));
}

TEST(OverviewOutput, LinesAreWrittenAsRunsOfConsecutiveLines) {
    const auto overview = overviewOf({{"MAIN.QX", "MAIN", 3, 1},
                                      {"MAIN.QX", "MAIN", 4, 1},
                                      {"MAIN.QX", "MAIN", 4, 1},
                                      {"MAIN.QX", "MAIN", 5, 1},
                                      {"MAIN.QX", "MAIN", 9, 1},
                                      {"MAIN.QX", "MAIN", -2, 1}});
    const auto parsed = nlohmann::json::parse(qxoverview::overviewJson(overview));
    EXPECT_EQ(parsed["sources"][0]["lines"], nlohmann::json::parse("[[-2,1],[3,1,2,1],[9,1]]"));
}

// The last extension decides, in capitals or not: "run.json.html" is a page, and so is "json",
// which has no dot and thus no extension.
TEST(OverviewOutput, TheFormatFollowsTheFileName) {
    using qxoverview::OverviewFormat;
    EXPECT_EQ(qxoverview::formatOf("run.json"), OverviewFormat::Json);
    EXPECT_EQ(qxoverview::formatOf("dir/RUN.JSON"), OverviewFormat::Json);
    EXPECT_EQ(qxoverview::formatOf("run.html"), OverviewFormat::Page);
    EXPECT_EQ(qxoverview::formatOf("json"), OverviewFormat::Page);
    EXPECT_EQ(qxoverview::formatOf("run.json.html"), OverviewFormat::Page);
}

TEST(OverviewOutput, AFileIsReplacedWholeOrLeftAsItWas) {
    const std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "out");
    const std::string target = dir + "/overview.html";
    testsupport::writeFile(target, "old");
    qxoverview::writeWholeFile(target, "new page");
    EXPECT_EQ(testsupport::readFile(target), "new page");
    // A temporary file left behind would show here as a second name.
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>({"overview.html"}));

    const std::string folderTarget = testsupport::makeTempDir(dir, "folder");
    // Three ways to fail: the folder does not exist, the target is itself a folder, and the path
    // ends in a slash and so names no file.
    const std::string cases[] = {dir + "/missing/overview.html", folderTarget, dir + "/"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_THROW(qxoverview::writeWholeFile(path, "text"), qxoverview::OverviewError);
    }
    EXPECT_EQ(entriesOf(dir).size(), 2u) << "the page and the folder, no temporary file";
    EXPECT_TRUE(entriesOf(folderTarget).empty());
    EXPECT_EQ(testsupport::readFile(target), "new page");
}

}  // namespace
