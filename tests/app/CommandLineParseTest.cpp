#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Logging.h"
#include "tests/support/TempDir.h"

namespace {

using qxapp::Mode;

// Builds the argument vector as main would get it, program name first. The pointers refer to the
// strings in options, so that vector must not change once they are taken; being a by-value
// parameter, it lives until the call has returned.
qxapp::CommandLine parse(std::vector<std::string> options) {
    options.insert(options.begin(), "qxreplay");
    std::vector<const char*> argv;
    for (const auto& option : options) argv.push_back(option.c_str());
    return qxapp::parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineParse, PicksTheModeAndFillsTheBoundStrings) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        Mode mode;
        std::string replayFile, workDirectory, executionId;
    };
    // The rows fix the precedence: help beats the timeline, the timeline beats a replay file, and
    // without any of them the adapter runs even if values such as --tempDir were given. The
    // strings are filled whichever mode wins, so the help row still carries "p".
    const Case cases[] = {
        {"nothing", {}, Mode::Adapter, "", "", ""},
        {"version only", {"-v"}, Mode::Adapter, "", "", ""},
        {"replayInfo only", {"--replayInfo"}, Mode::Adapter, "", "", ""},
        {"values without a mode",
         {"--tempDir", "/w", "--execId", "3"},
         Mode::Adapter,
         "",
         "/w",
         "3"},
        {"replay file", {"--replayFile", "p.zip"}, Mode::ReplayInfo, "p.zip", "", ""},
        {"replay file with flag",
         {"--replayInfo", "--replayFile=p.zip"},
         Mode::ReplayInfo,
         "p.zip",
         "",
         ""},
        {"timeline",
         {"--getTimeLine", "--tempDir", "/w/", "--execId", "7"},
         Mode::Timeline,
         "",
         "/w/",
         "7"},
        {"timeline without values", {"--getTimeLine"}, Mode::Timeline, "", "", ""},
        {"timeline over replay file",
         {"--replayFile", "p", "--getTimeLine"},
         Mode::Timeline,
         "p",
         "",
         ""},
        {"help over everything",
         {"--getTimeLine", "--replayFile", "p", "-h"},
         Mode::Help,
         "p",
         "",
         ""},
        {"abbreviations", {"--getT", "--exec", "9", "--temp=/d"}, Mode::Timeline, "", "/d", "9"},
        {"value that looks like text with blanks",
         {"--replayFile", "my package.zip"},
         Mode::ReplayInfo,
         "my package.zip",
         "",
         ""},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.options);
        EXPECT_EQ(parsed.mode, c.mode) << c.label;
        EXPECT_EQ(parsed.replayFilePath, c.replayFile) << c.label;
        EXPECT_EQ(parsed.workDirectory, c.workDirectory) << c.label;
        EXPECT_EQ(parsed.executionId, c.executionId) << c.label;
        EXPECT_EQ(parsed.errorMessage, "") << c.label;
    }
}

TEST(CommandLineParse, TheOverviewComesAfterHelpAndBeforeTheReports) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        Mode mode;
    };
    const Case cases[] = {
        {"overview",
         {"--overview", "run.html", "--tempDir", "/w", "--execId", "3"},
         Mode::Overview},
        {"overview over the timeline report",
         {"--getTimeLine", "--overview=run.html", "--replayFile", "p"},
         Mode::Overview},
        {"help over the overview", {"--overview", "run.html", "-h"}, Mode::Help},
        {"abbreviated", {"--over", "run.html"}, Mode::Overview},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.options);
        EXPECT_EQ(parsed.mode, c.mode) << c.label;
        EXPECT_EQ(parsed.overviewPath, "run.html") << c.label;
    }
    EXPECT_EQ(parse({"--overview"}).mode, Mode::OptionError) << "the file is required";
}

TEST(CommandLineParse, LibraryErrorsBecomeTheErrorModeWithItsMessage) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string messagePart;
    };
    // Only a fragment of each message is compared, which leaves the library free in its wording.
    // "--re" is ambiguous because both --replayInfo and --replayFile begin with it.
    const Case cases[] = {
        {"missing value", {"--replayFile"}, "replayFile"},
        {"unknown option", {"--nope"}, "nope"},
        {"given twice", {"--execId", "1", "--execId", "2"}, "execId"},
        {"ambiguous", {"--re"}, "re"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.options);
        EXPECT_EQ(parsed.mode, Mode::OptionError) << c.label;
        EXPECT_NE(parsed.errorMessage.find(c.messagePart), std::string::npos)
            << c.label << ": " << parsed.errorMessage;
    }
}

TEST(CommandLineParse, HelpTextHasTheGroupCaption) {
    const auto parsed = parse({"--help"});
    // The outer description has no caption of its own: the library opens
    // with a blank line before the group's caption.
    EXPECT_EQ(parsed.helpText.rfind("\nCommum Parameters:\n", 0), 0u) << parsed.helpText;
    EXPECT_NE(parsed.helpText.find("--replayFile arg"), std::string::npos);
    EXPECT_EQ(parsed.helpText, parse({}).helpText) << "the same text whatever the mode";
}

TEST(LogFile, PatternIsJoinedToTheTemporaryDirectoryAsText) {
    const std::string tmp = testsupport::testTmpDir();
    // The %N is expected unexpanded: this is a pattern, not yet a file name.
    EXPECT_EQ(qxapp::logFilePatternPath(), tmp + "/QuenxDebugBridgeC_%N.log");
    // The path is joined as plain text, but a directory that does not exist must give an empty
    // path.
    setenv("TMPDIR", (tmp + "/missing").c_str(), 1);
    EXPECT_EQ(qxapp::logFilePatternPath(), "") << "no temporary directory, no log file";
    // The environment is shared by all tests of this process, so TMPDIR has to name an existing
    // directory again.
    setenv("TMPDIR", tmp.c_str(), 1);
}

}  // namespace
