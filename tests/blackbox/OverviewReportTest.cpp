// The overview mode seen from outside: the file it writes for a recording
// whose answer is known, and its errors, which leave nothing behind.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the overview mode on a small database whose contents are written out as SQL and compares
// the result byte for byte with JSON worked out by hand. knownWorkDirectory() builds that
// database, runOverview() starts the program on it, and the directory helpers show what was left
// on disk. The same expected text serves for the plain JSON file and, cut out by embeddedData(),
// for the HTML page. kKnownRun and kKnownRunJson belong together: a changed row means working out
// the JSON again.
testsupport::ProcessResult runOverview(const std::string& workDirectory,
                                       const std::string& executionId, const std::string& file) {
    return testsupport::runProgram(
        {QX_BINARY, "--overview", file, "--tempDir", workDirectory, "--execId", executionId});
}

// Names come in readdir's order, which is unspecified, so a caller expecting several has to sort
// them. A directory that cannot be opened gives an empty list too.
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

// Follows links, so a dangling link counts as missing.
bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Execution 7: MAIN calls HELPER of UTIL.QX, then TOTAL, which calls itself
// once. The rows are stored out of the run's order; execution 8 shares the
// tables. (id, frame, line, level, step, time stamp)
const char* const kKnownRun = R"sql(
    INSERT INTO SOURCE VALUES (3, 'UTIL.QX', '2023-12-14 10:00:00'), (1, 'MAIN.QX', '2023-12-15');
    INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 3, 'HELPER'), (3, 1, 'TOTAL');
    INSERT INTO STACK_MOMENT VALUES
      (8, 1, 12, 1, 8, 1010), (1, 1, 10, 1, 1, 1000), (2, 2, 20, 2, 2, 1001), (3, 2, 21, 2, 3, 1002),
      (4, 1, 11, 1, 4, 1003), (6, 3, 30, 3, 6, 1005), (5, 3, 30, 2, 5, 1005), (7, 3, 31, 3, 7, 1006),
      (9, 2, 40, 1, 9, 5000);
    INSERT INTO TIMELINE VALUES (1, 7, 1), (2, 7, 2), (3, 7, 3), (4, 7, 4), (5, 7, 5), (6, 7, 6),
                                (7, 7, 7), (8, 7, 8), (9, 8, 9);
    INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'N', 0);
    INSERT INTO VARIABLE_VALUE VALUES (1, 'Numeric', '1'), (2, 'Numeric', '2'), (3, 'Numeric', '3');
    INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 1, 1, 1, 1, 0), (2, 1, 2, 6, 6, 0), (3, 1, 3, 9, 9, 0);
)sql";

const char* const kKnownRunJson =
    R"({"executionId":"7","summary":{"start":"00:00:01.000","end":"00:00:01.010",)"
    R"("startMillis":1000,"endMillis":1010,"durationMillis":10,"moments":8,"sources":2,)"
    R"("functions":3,"calls":4,"deepestStack":3,"variableChanges":2},)"
    R"("chart":{"bandLevels":256,"columns":[)"
    R"({"first":0,"moments":1,"depth":1,"bands":[[0,1]],"top":0,"lines":[10,10],)"
    R"("from":"00:00:01.000","to":"00:00:01.000"},)"
    R"({"first":1,"moments":1,"depth":2,"bands":[[0,1],[1,1]],"top":2,"lines":[20,20],)"
    R"("from":"00:00:01.001","to":"00:00:01.001"},)"
    R"({"first":2,"moments":1,"depth":2,"bands":[[0,1],[1,1]],"top":2,"lines":[21,21],)"
    R"("from":"00:00:01.002","to":"00:00:01.002"},)"
    R"({"first":3,"moments":1,"depth":1,"bands":[[0,1]],"top":0,"lines":[11,11],)"
    R"("from":"00:00:01.003","to":"00:00:01.003"},)"
    R"({"first":4,"moments":1,"depth":2,"bands":[[0,2]],"top":1,"lines":[30,30],)"
    R"("from":"00:00:01.005","to":"00:00:01.005"},)"
    R"({"first":5,"moments":1,"depth":3,"bands":[[0,3]],"top":1,"lines":[30,30],)"
    R"("from":"00:00:01.005","to":"00:00:01.005"},)"
    R"({"first":6,"moments":1,"depth":3,"bands":[[0,3]],"top":1,"lines":[31,31],)"
    R"("from":"00:00:01.006","to":"00:00:01.006"},)"
    R"({"first":7,"moments":1,"depth":1,"bands":[[0,1]],"top":0,"lines":[12,12],)"
    R"("from":"00:00:01.010","to":"00:00:01.010"}]},)"
    R"("functions":[)"
    R"({"name":"MAIN","source":0,"self":3,"total":8,"calls":1,"first":"00:00:01.000",)"
    R"("last":"00:00:01.010"},)"
    R"({"name":"TOTAL","source":0,"self":3,"total":3,"calls":2,"first":"00:00:01.005",)"
    R"("last":"00:00:01.006"},)"
    R"({"name":"HELPER","source":1,"self":2,"total":2,"calls":1,"first":"00:00:01.001",)"
    R"("last":"00:00:01.002"}],)"
    R"("sources":[)"
    R"({"name":"MAIN.QX","compileDate":"2023-12-15","moments":6,"lines":[[10,1,1,1],[30,2,1]]},)"
    R"({"name":"UTIL.QX","compileDate":"2023-12-14 10:00:00","moments":2,"lines":[[20,1,1]]}]})";

// Makes a new directory on each call, so tests do not share a recording. The schema comes first,
// as the inserts need its tables.
std::string knownWorkDirectory() {
    const std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    testsupport::buildDatabase(dir + "/tmp.rpl", testsupport::recordingSchemaSql() + kKnownRun);
    return dir;
}

// The text of the page's JSON data element.
std::string embeddedData(const std::string& page) {
    // Has to match the page's tag exactly, attribute order included; otherwise the result is empty
    // and the comparison fails.
    const std::string open = R"(<script type="application/json" id="overview-data">)";
    const std::size_t start = page.find(open);
    if (start == std::string::npos) return "";
    const std::size_t from = start + open.size();
    // If the closing tag is missing, find gives npos and the length becomes huge, so substr
    // returns the rest of the page.
    return page.substr(from, page.find("</script>", from) - from);
}

TEST(OverviewReport, TheJsonOfAKnownRun) {
    const std::string work = knownWorkDirectory();
    const std::string out = testsupport::makeTempDir(testsupport::testTmpDir(), "out");
    const auto run = runOverview(work, "7", out + "/run.json");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "") << "the file only";
    EXPECT_EQ(run.err, "");
    // An exact comparison, so key order, spacing and the absence of a final newline are all fixed
    // by it.
    EXPECT_EQ(testsupport::readFile(out + "/run.json"), kKnownRunJson);
    // A working file left beside the result would show up here.
    EXPECT_EQ(entriesOf(out), std::vector<std::string>({"run.json"}));
}

TEST(OverviewReport, ThePageHoldsTheSameJsonAndNothingFromElsewhere) {
    const std::string work = knownWorkDirectory();
    // Apart from the place, only the ending of the name differs from the JSON test, and the output
    // is now a page.
    const std::string page = testsupport::testTmpDir() + "/run.html";
    const auto run = runOverview(work, "7", page);
    // Stops here on failure, since the checks below need the page.
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string html = testsupport::readFile(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(embeddedData(html), kKnownRunJson);
    // The one address in the page names SVG's namespace and loads nothing.
    const std::string svgNamespace = "http://www.w3.org/2000/svg";
    // Each pass removes one occurrence until find gives npos. Without this the search for "http:"
    // below would hit the namespace.
    for (std::size_t at; (at = html.find(svgNamespace)) != std::string::npos;)
        html.erase(at, svgNamespace.size());
    // A plain text search: any of these strings fails the test wherever it stands in the page,
    // even inside a script or a comment.
    for (const char* external : {"src=", "href=", "http:", "https:", "@import", "url(", "<link",
                                 "fetch(", "XMLHttpRequest"}) {
        EXPECT_EQ(html.find(external), std::string::npos) << external;
    }
}

TEST(OverviewReport, TheOverviewWinsOverTheTimelineReportAndReplacesTheFile) {
    const std::string work = knownWorkDirectory();
    const std::string file = testsupport::testTmpDir() + "/run.json";
    // Text that differs from the expected JSON, so the comparison below fails if the file is kept
    // or appended to.
    testsupport::writeFile(file, "an older overview");
    // --getTimeLine stands first on the line and still gives way to --overview.
    const auto run = testsupport::runProgram(
        {QX_BINARY, "--getTimeLine", "--tempDir", work, "--execId", "7", "--overview", file});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "") << "no timeline report";
    EXPECT_EQ(testsupport::readFile(file), kKnownRunJson);

    // A name not used before, so that its absence after the run proves that no overview was
    // written.
    const std::string helped = testsupport::testTmpDir() + "/help.json";
    const auto help = testsupport::runProgram(
        {QX_BINARY, "--overview", helped, "--tempDir", work, "--execId", "7", "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("--overview arg"), std::string::npos);
    EXPECT_FALSE(exists(helped)) << "help runs alone";
}

TEST(OverviewReport, ErrorsExitWithStatusTwoAndLeaveNothingBehind) {
    const std::string work = knownWorkDirectory();
    const std::string empty = testsupport::makeTempDir(testsupport::testTmpDir(), "empty");
    const std::string out = testsupport::makeTempDir(testsupport::testTmpDir(), "out");
    // An existing directory serves as the output path of the last case, where writing has to fail.
    const std::string folder = out + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // Stands for an earlier good result, which a failing run must leave untouched.
    const std::string kept = out + "/kept.html";
    testsupport::writeFile(kept, "an older overview");
    struct Case {
        const char* label;
        std::string work, executionId, file, message;
    };
    // message is only the part after the "qxreplay: --overview: " prefix. The last two end with
    // the system's texts for ENOENT and EISDIR.
    const Case cases[] = {
        {"missing recording", empty, "7", out + "/run.html",
         "no recording at " + empty + "/tmp.rpl"},
        {"unknown execution", work, "99", out + "/run.html",
         "the recording " + work + "/tmp.rpl has no execution \"99\""},
        {"unknown execution, the file there before kept", work, "99", kept,
         "the recording " + work + "/tmp.rpl has no execution \"99\""},
        {"the file's folder missing", work, "7", out + "/missing/run.html",
         "cannot write " + out + "/missing/run.html: No such file or directory"},
        {"the file a folder", work, "7", folder, "cannot write " + folder + ": Is a directory"},
    };
    // The cases share the output directory, so it is checked after each one and a stray file is
    // reported under the case that left it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto run = runOverview(c.work, c.executionId, c.file);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qxreplay: --overview: " + c.message + "\n");
        // Sorted because the directory's order is unspecified and two entries are expected.
        auto left = entriesOf(out);
        std::sort(left.begin(), left.end());
        // run.html is missing from the list, so a failed run may not leave even an empty or
        // partial file.
        EXPECT_EQ(left, std::vector<std::string>({"folder", "kept.html"}));
        // Looked at separately, since entriesOf() does not go into subdirectories.
        EXPECT_TRUE(entriesOf(folder).empty());
        EXPECT_EQ(testsupport::readFile(kept), "an older overview");
    }
    // A tmp.rpl created while looking for the recording would be listed here.
    EXPECT_TRUE(entriesOf(empty).empty()) << "the missing recording is not created";
}

}  // namespace
