// An unusable system temporary directory: every mode still does its work,
// says on stderr what it could not create, and ends with status 0. The log
// file is a convenience; losing it never stops a mode.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/DapClient.h"
#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the program with TMPDIR pointing at places where it cannot open its log file, and compares
// what it prints, answers and reports with what a working run gives. A table of cases pairs a
// function that prepares such a place with the words stderr must contain. Each test walks that
// table, calls make(base) to get the TMPDIR value for one run, and then checks status, output and
// stderr. The recording lives in a separate directory that stays usable, so a failure can be
// traced to TMPDIR alone.
struct TempDirCase {
    const char* label;
    // Makes the unusable directory under base and returns the TMPDIR value.
    std::function<std::string(const std::string& base)> make;
    // What stderr must name.
    const char* stderrMentions;
    // Whether a work directory can still be made there.
    bool workDirectoryPossible;
};

const std::vector<TempDirCase>& tempDirCases() {
    // Built once, on the first call. The lambdas run later, when a test calls make, so nothing is
    // created on disk here.
    static const std::vector<TempDirCase> cases = {
        {"a directory that does not exist",
         [](const std::string& base) { return base + "/absent/dir"; }, "log file", false},
        {"a regular file",
         [](const std::string& base) {
             // The path exists but is not a directory, so nothing can be opened or created beneath
             // it.
             testsupport::writeFile(base + "/plain-file", "not a directory\n");
             return base + "/plain-file";
         },
         "log file", false},
        // Not even root can create a file or folder at the top of /proc.
        {"a directory where nothing can be created", [](const std::string&) { return "/proc"; },
         "log file", false},
        {"a log file name taken by a directory",
         [](const std::string& base) {
             const std::string dir = testsupport::makeTempDir(base, "logtaken");
             ::mkdir((dir + "/QuenxDebugBridgeC_0.log").c_str(), 0700);
             return dir;
         },
         "log file", true},
    };
    return cases;
}

// GoogleTest builds a new fixture object for each test and runs SetUp on it, so the directories
// are prepared again for every test.
class FaultTempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        base = testsupport::makeTempDir(testsupport::testTmpDir(), "cases");
        workDir = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
        // The tests hand workDir to the program as --tempDir or ReplayTmpDir, and the recording is
        // found there as tmp.rpl.
        testsupport::buildDatabase(workDir + "/tmp.rpl",
                                   replayscenario::recordingSql(replayscenario::nestedCalls()));
    }
    std::string base;
    std::string workDir;
};

TEST_F(FaultTempDir, TheTimelineReportIsPrintedWithoutALogFile) {
    // The reference output comes from a run whose TMPDIR is left alone, so the test needs no
    // stored copy of the report.
    const std::string expected =
        testsupport::runProgram({QX_BINARY, "--getTimeLine", "--tempDir", workDir, "--execId", "1"})
            .out;
    // Without this check, two runs that both printed nothing useful would compare equal and the
    // loop would pass.
    ASSERT_NE(expected.find("\"sources\""), std::string::npos) << expected;
    for (const TempDirCase& c : tempDirCases()) {
        SCOPED_TRACE(c.label);
        const auto run = testsupport::runProgram(
            {QX_BINARY, "--getTimeLine", "--tempDir", workDir, "--execId", "1"}, "", 30s,
            {"TMPDIR=" + c.make(base)});
        EXPECT_EQ(run.exitStatus, 0);
        // Stdout must match exactly, so a complaint about the log that leaked into it would fail
        // here.
        EXPECT_EQ(run.out, expected);
        EXPECT_NE(run.err.find(c.stderrMentions), std::string::npos) << run.err;
    }
}

TEST_F(FaultTempDir, HelpIsPrintedWithoutALogFile) {
    for (const TempDirCase& c : tempDirCases()) {
        SCOPED_TRACE(c.label);
        const auto run =
            testsupport::runProgram({QX_BINARY, "--help"}, "", 30s, {"TMPDIR=" + c.make(base)});
        EXPECT_EQ(run.exitStatus, 0);
        // The option's name stands as proof that the help text itself was printed.
        EXPECT_NE(run.out.find("--getTimeLine"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.stderrMentions), std::string::npos) << run.err;
    }
}

TEST_F(FaultTempDir, TheAdapterServesAWholeReplayWithoutALogFile) {
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "workspace");
    testsupport::writeFile(workspace + "/main.qx", "// main\n");
    testsupport::writeFile(workspace + "/lib.qx", "// lib\n");
    for (const TempDirCase& c : tempDirCases()) {
        SCOPED_TRACE(c.label);
        // The environment is fixed when a process starts, so each case needs its own adapter.
        testsupport::DapClient client({}, {"TMPDIR=" + c.make(base)});
        EXPECT_EQ(client.request("initialize", {{"adapterID", "quenx"}})["success"], true);
        const json launched = client.request(
            "launch", {{"ReplayTmpDir", workDir + "/"},
                       {"replayExecId", "1"},
                       {"enviromentInfo",
                        R"({"selectedEnvironment":"e","environments":[{"environment":"e"}]})"},
                       {"workspace", workspace}});
        EXPECT_EQ(launched["success"], true) << launched;
        // Sent ahead of configurationDone, so that the breakpoint is in place before the replay
        // may run.
        EXPECT_EQ(client.request("setBreakpoints", {{"source", {{"path", workspace + "/lib.qx"}}},
                                                    {"breakpoints", {{{"line", 30}}}},
                                                    {"lines", json::array({30})}})["success"],
                  true);
        EXPECT_EQ(client.request("configurationDone")["success"], true);
        // INNER line 30 runs twice, then the replay ends.
        for (int hit = 0; hit < 2; ++hit) {
            ASSERT_TRUE(client.waitForEvent("stopped", 20s).has_value()) << "hit " << hit;
            // One frame from index 0 is enough, since the top frame carries the line of the stop.
            const json stack =
                client.request("stackTrace", {{"threadId", 1}, {"startFrame", 0}, {"levels", 1}});
            EXPECT_EQ(stack["body"]["stackFrames"][0]["line"], 30) << stack;
            EXPECT_EQ(client.request("continue", {{"threadId", 1}})["success"], true);
        }
        // The second continue finds no further hit, so the replay must run to its end.
        EXPECT_TRUE(client.waitForEvent("terminated", 20s).has_value());
        EXPECT_EQ(client.closeAndWait(20s), 0);
        // Read after closeAndWait, when the adapter has ended and can write no more to stderr.
        EXPECT_NE(client.stderrText().find(c.stderrMentions), std::string::npos)
            << client.stderrText();
    }
}

TEST_F(FaultTempDir, ReplayInfoReportsTheWorkDirectoryItCouldNotCreate) {
    const std::string package = base + "/package.orvpkg";
    testsupport::writeFile(package, "not really a package");
    for (const TempDirCase& c : tempDirCases()) {
        SCOPED_TRACE(c.label);
        // Kept in a variable because the expected work directory path is built from it further
        // down.
        const std::string tmpdir = c.make(base);
        const auto run = testsupport::runProgram({QX_BINARY, "--replayFile", package}, "", 30s,
                                                 {"TMPDIR=" + tmpdir});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.err.find(c.stderrMentions), std::string::npos) << run.err;
        // With exceptions turned off, text that is not JSON gives a discarded value, so the next
        // assertion fails and shows the output.
        const json report = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        // Success is false on both branches. What differs is how far the program got: to the
        // package's contents, or no further than making a directory.
        if (c.workDirectoryPossible) {
            // Not a zip archive: refused by name, but the work directory exists.
            EXPECT_EQ(report["success"], false) << run.out;
            EXPECT_NE(report["message"].get<std::string>().find(package +
                                                                "\" cannot be unpacked: "
                                                                "the file is not a zip archive"),
                      std::string::npos)
                << run.out;
            // Calling rfind with position 0 tests for a prefix, so the name of the folder below
            // OrvReplayWorkDir is left open.
            EXPECT_EQ(report["tmpDir"].get<std::string>().rfind(tmpdir + "/OrvReplayWorkDir/", 0),
                      0u)
                << run.out;
        } else {
            EXPECT_EQ(report["success"], false) << run.out;
            const std::string message = report["message"];
            // Either wording is accepted, so the test does not fix which of the two directories
            // the message blames.
            EXPECT_TRUE(message.find("temporary directory") != std::string::npos ||
                        message.find("work directory") != std::string::npos)
                << message;
        }
    }
}

}  // namespace
