// The program's command line, mode choice and log file, seen from outside.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::ChildProcess;
using testsupport::runProgram;
using Args = std::vector<std::string>;

// Upper limit for a program run to end, wide enough for a slow machine.
const std::chrono::seconds kExitTimeout(30);

// Puts the path of the program under test, which the QX_BINARY macro supplies, in front of the
// options.
Args programWith(const Args& options) {
    Args args{QX_BINARY};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// The tests expect every run to use this one name, with the number 0, in the temporary directory.
std::string logFilePath() { return testsupport::testTmpDir() + "/QuenxDebugBridgeC_0.log"; }

// The message text of one log line, or nullopt when the line does not read
// "[<thread id>][dd-mm-YYYY HH:MM:SS] - <message>".
std::optional<std::string> messageOfLogLine(const std::string& line) {
    // Finds the bracket pair between thread id and time, so the id may have any length except
    // zero: in "[][" the pair stands at index 1, which is refused.
    const size_t threadEnd = line.find("][");
    if (line.size() < 2 || line[0] != '[' || threadEnd == std::string::npos || threadEnd < 2)
        return std::nullopt;
    const std::string timePattern = "dd-dd-dddd dd:dd:dd";
    const size_t timeStart = threadEnd + 2;
    // Makes sure the 19 characters of the time and the 4 of "] - " are there, which keeps the
    // indexing below in range. An empty message is still accepted.
    if (line.size() < timeStart + timePattern.size() + 4) return std::nullopt;
    // A 'd' in the pattern takes any digit, and every other character stands for itself. Only the
    // shape is tested, so 99-99-9999 would pass as a date. The cast is needed because isdigit is
    // undefined for negative char values.
    for (size_t i = 0; i < timePattern.size(); ++i) {
        const char c = line[timeStart + i];
        const bool ok = timePattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                              : c == timePattern[i];
        if (!ok) return std::nullopt;
    }
    const size_t messageStart = timeStart + timePattern.size();
    if (line.compare(messageStart, 4, "] - ") != 0) return std::nullopt;
    return line.substr(messageStart + 4);
}

// The message texts of the log file's records, each line's layout checked.
std::vector<std::string> logMessages() {
    std::vector<std::string> messages;
    std::istringstream lines(testsupport::readFile(logFilePath()));
    std::string line;
    while (std::getline(lines, line)) {
        const auto message = messageOfLogLine(line);
        EXPECT_TRUE(message.has_value()) << "log line: " << line;
        // A line with a wrong layout fails the test but is kept whole, so the number of messages
        // still equals the number of lines.
        messages.push_back(message.value_or(line));
    }
    return messages;
}

// A work directory whose recording holds one moment of execution 1.
std::string makeWorkDirectory() {
    const std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "work");
    testsupport::buildDatabase(dir + "/tmp.rpl", testsupport::recordingSchemaSql() + R"sql(
        INSERT INTO SOURCE VALUES (1, 'MAIN.QX', 'today');
        INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
        INSERT INTO STACK_MOMENT VALUES (1, 1, 3, 1, 1, 100);
        INSERT INTO TIMELINE VALUES (1, 1, 1);
    )sql");
    return dir;
}

// Compared character by character, including the uneven blanks around colons and braces.
const char* const kOneMomentReport =
    R"({ "sources" : [{"source":"MAIN.QX","compiledate": "today","timelines" : [{"timestamp":100,"function": "MAIN","line": 3}]}]})";

TEST(CommandLine, HelpListsTheOptionGroupInDeclarationOrder) {
    const auto result = runProgram(programWith({"--help"}));
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    const std::string& help = result.out;
    EXPECT_EQ(help.rfind("\nCommum Parameters:\n", 0), 0u) << help;

    const std::vector<std::pair<std::string, std::string>> options = {
        {"-v [ --version ]", "Version"},        {"--replayInfo", "Get Info"},
        {"--replayFile arg", "File to replay"}, {"--tempDir arg", "Temp to replay"},
        {"--getTimeLine", "Get timeline"},      {"--execId arg", "Exec timeline"},
        {"-h [ --help ]", "Help screen"},       {"--overview arg", "Write an overview"},
    };
    size_t searchFrom = 0;
    for (const auto& option : options) {
        const size_t at = help.find(option.first, searchFrom);
        ASSERT_NE(at, std::string::npos) << option.first << " in order in\n" << help;
        const size_t lineEnd = help.find('\n', at);
        EXPECT_NE(help.substr(at, lineEnd - at).find(option.second), std::string::npos)
            << option.first;
        searchFrom = lineEnd;
    }
    // The option list ends as the library renders it (the last option's
    // text may wrap), with the blank line the program has always added; the
    // rest follows it.
    const size_t listEnd = help.find("\n\n", searchFrom);
    ASSERT_NE(listEnd, std::string::npos) << help;
    std::istringstream wrapped(help.substr(searchFrom + 1, listEnd - searchFrom));
    for (std::string line; std::getline(wrapped, line);)
        EXPECT_EQ(line.rfind("                    ", 0), 0u) << "a wrapped description: " << line;
}

TEST(CommandLine, HelpGoesOnToTheModesTheKeyTheLogFileAndTheVersion) {
    const std::string help = runProgram(programWith({"--help"})).out;
    // After the option list, which ends in a blank line.
    const size_t rest = help.find("\n\n", 1);
    ASSERT_NE(rest, std::string::npos) << help;
    const std::string parts[] = {
        "debug adapter",
        "qxreplay --replayFile PACKAGE",
        "qxreplay --getTimeLine --tempDir DIR --execId ID",
        "qxreplay --overview FILE --tempDir DIR --execId ID",
        "qxreplay --help",
        "REPLAY_PACKAGE_KEY_FILE",
        "Log file: " + logFilePath(),
        std::string("Version: ") + QX_VERSION + "\n",
    };
    size_t searchFrom = rest;
    for (const auto& part : parts) {
        const size_t at = help.find(part, searchFrom);
        ASSERT_NE(at, std::string::npos) << "'" << part << "' in order after the options:\n"
                                         << help.substr(rest);
        searchFrom = at + part.size();
    }
    EXPECT_EQ(searchFrom, help.size()) << "the version closes the text";
}

TEST(CommandLine, HelpWinsOverEveryOtherOption) {
    const std::string help = runProgram(programWith({"--help"})).out;
    const std::string dir = makeWorkDirectory();
    // Each combination adds options that would otherwise lead to other work, one of them with a
    // complete timeline request. Any output besides the help would make the texts differ.
    const Args combinations[] = {
        {"-h", "--getTimeLine", "--tempDir", dir, "--execId", "1"},
        {"--replayFile", "missing.zip", "--help"},
        {"--version", "--replayInfo", "-h"},
    };
    for (const auto& options : combinations) {
        const auto result = runProgram(programWith(options));
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, help) << options.front();
    }
}

TEST(CommandLine, OptionErrorsArePrintedLoggedAndEndWithStatusTwo) {
    struct Case {
        const char* label;
        Args options;
        const char* optionNamed;  // in the stderr line
    };
    const Case cases[] = {
        {"value option without its value", {"--replayFile"}, "--replayFile"},
        {"work directory without its value", {"--getTimeLine", "--tempDir"}, "--tempDir"},
        {"unknown option", {"--bogus"}, "--bogus"},
        {"value option given twice", {"--execId", "1", "--execId", "2"}, "--execId"},
        {"ambiguous abbreviation", {"--re"}, "--re"},
        {"flag given a value", {"--getTimeLine=yes"}, "--getTimeLine"},
    };
    for (const auto& c : cases) {
        testsupport::removeTree(logFilePath());
        const auto result = runProgram(programWith(c.options));
        EXPECT_EQ(result.exitStatus, 2) << c.label;
        EXPECT_EQ(result.out, "") << c.label;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.label << ": " << result.err;
        EXPECT_EQ(result.err.rfind("qxreplay: ", 0), 0u) << c.label << ": " << result.err;
        EXPECT_NE(result.err.find(std::string("'") + c.optionNamed + "'"), std::string::npos)
            << c.label << ": " << result.err;
        EXPECT_NE(result.err.find("qxreplay --help"), std::string::npos)
            << c.label << ": " << result.err;
        const auto messages = logMessages();
        ASSERT_EQ(messages.size(), 3u) << c.label;
        EXPECT_EQ(messages[0], "Start OrvReplayPlay");
        EXPECT_EQ(messages[1], "Error with exception") << c.label;
        EXPECT_NE(result.err.find(messages[2]), std::string::npos)
            << c.label << ": the logged message is the one printed: " << messages[2];
    }
}

TEST(CommandLine, RunsAppendToTheFirstLogFileInTheTemporaryDirectory) {
    for (int run = 0; run < 2; ++run) ASSERT_EQ(runProgram(programWith({"--help"})).exitStatus, 0);
    // A truncated log, or a new file name for the second run, would leave one record here instead
    // of two.
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{"Start OrvReplayPlay", "Start OrvReplayPlay"}));
}

// A report mode ends on its own; the adapter waits for the end of stdin.
bool endsWithStdinOpen(const Args& options, std::string& out) {
    // Nothing closes the child's stdin before the wait, so a program that had started as the
    // adapter would go on waiting for input instead of ending with 0.
    ChildProcess child(programWith(options));
    const int status = child.wait(kExitTimeout);
    while (child.readSome(out, std::chrono::milliseconds(100))) {
    }
    return status == 0;
}

// A replay-info report with its work directory's name and id blanked.
std::string withoutWorkDirectory(const std::string& report) {
    // Text that is not JSON is returned unchanged and so compared as it is, instead of making the
    // parser throw.
    if (report.empty() || !nlohmann::json::accept(report)) return report;
    auto parsed = nlohmann::json::parse(report);
    if (parsed.is_object()) {
        // These two members differ from run to run, so they are removed before the comparison.
        parsed.erase("id");
        parsed.erase("tmpDir");
    }
    return parsed.dump();
}

TEST(CommandLine, ModeOrderIsHelpThenTimelineThenReplayInfoThenAdapter) {
    const std::string dir = makeWorkDirectory();
    const std::string notAPackage = testsupport::testTmpDir() + "/not-a-package.zip";
    // The file exists but is no archive. Replay-info mode has to produce its report and end with 0
    // even so, which is all the comparison below needs.
    testsupport::writeFile(notAPackage, "plain text");

    std::string out;
    // The replay file comes first on the command line, so a timeline report shows that precedence
    // decides and not the order of the options.
    ASSERT_TRUE(endsWithStdinOpen(
        {"--replayFile", notAPackage, "--getTimeLine", "--tempDir", dir, "--execId", "1"}, out));
    EXPECT_EQ(out, kOneMomentReport) << "the timeline report wins over replay-info";

    // Each replay-info run makes a work directory of its own; apart from
    // its name the two reports agree.
    std::string alone, withFlag;
    ASSERT_TRUE(endsWithStdinOpen({"--replayFile", notAPackage}, alone));
    ASSERT_TRUE(endsWithStdinOpen({"--replayInfo", "--replayFile", notAPackage}, withFlag));
    EXPECT_EQ(withoutWorkDirectory(withFlag), withoutWorkDirectory(alone))
        << "replayInfo adds nothing to replayFile";
    EXPECT_EQ(alone.find("\"sources\""), std::string::npos) << "not a timeline report: " << alone;
}

TEST(CommandLine, WithoutAModeOptionTheAdapterRunsUntilStdinEnds) {
    const Args selectNothing[] = {
        {}, {"--version"}, {"-v"}, {"--replayInfo"}, {"--tempDir", "x", "--execId", "1"}};
    for (const auto& options : selectNothing) {
        const std::string label = options.empty() ? "no options" : options.front();
        ChildProcess child(programWith(options));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int status = 0;
        EXPECT_EQ(waitpid(child.pid(), &status, WNOHANG), 0) << label << ": ended before stdin did";
        child.closeStdin();
        EXPECT_EQ(child.wait(kExitTimeout), 0) << label;
        std::string out;
        while (child.readSome(out, std::chrono::milliseconds(50))) {
        }
        EXPECT_EQ(out, "") << label << ": no version text or report";
        EXPECT_EQ(child.drainStderr(), "") << label << ": an editor's pipe gets no hint";
    }
}

// Stderr up to its first line feed, waiting up to the timeout for it.
std::string firstStderrLine(ChildProcess& child, std::chrono::milliseconds timeout) {
    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (err.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        err += child.drainStderr();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return err;
}

TEST(CommandLine, AnAdapterStartedOnATerminalSaysWhatItWaitsFor) {
    const Args selectNothing[] = {{}, {"--version"}, {"-v"}};
    for (const auto& options : selectNothing) {
        const std::string label = options.empty() ? "no options" : options.front();
        ChildProcess child(programWith(options), {}, testsupport::ChildStdin::Terminal);
        const std::string err = firstStderrLine(child, std::chrono::seconds(10));
        EXPECT_EQ(err,
                  "qxreplay: waiting for Debug Adapter Protocol messages on stdin "
                  "(qxreplay --help lists the modes)\n")
            << label;
        // The end-of-input character ends the terminal's input, and the adapter.
        child.write("\x04");
        EXPECT_EQ(child.wait(kExitTimeout), 0) << label;
        std::string out;
        while (child.readSome(out, std::chrono::milliseconds(50))) {
        }
        EXPECT_EQ(out, "") << label << ": stdout carries protocol messages only";
        EXPECT_EQ(child.drainStderr(), "") << label << ": one line";
    }
}

TEST(CommandLine, TimelineOptionsTakeValuesInEveryStandardForm) {
    const std::string dir = makeWorkDirectory();
    // The rows cover values as separate arguments, values after an equals sign, shortened names
    // that are still unique, and a directory with a trailing slash. All must give the same report.
    const Args forms[] = {
        {"--getTimeLine", "--tempDir", dir, "--execId", "1"},
        {"--getTimeLine", "--tempDir=" + dir, "--execId=1"},
        {"--getT", "--temp", dir, "--exec", "1"},
        {"--getTimeLine", "--tempDir", dir + "/", "--execId", "1"},
    };
    for (const auto& options : forms) {
        const auto result = runProgram(programWith(options));
        EXPECT_EQ(result.exitStatus, 0);
        // The label reads indexes 1 and 2, so each row needs at least three options.
        EXPECT_EQ(result.out, kOneMomentReport) << options[1] << " " << options[2];
    }
}

TEST(CommandLine, AnUncreatableLogFileIsReportedOnceAndTheModeStillRuns) {
    const std::string base = testsupport::testTmpDir();
    const std::string dir = makeWorkDirectory();
    testsupport::writeFile(base + "/plain-file", "x");
    const std::string logNameTaken = testsupport::makeTempDir(base, "taken");
    // A directory under the log's own name makes opening the file fail even for a privileged user,
    // whom file permissions would not stop. The name has to match the one in logFilePath().
    ASSERT_EQ(mkdir((logNameTaken + "/QuenxDebugBridgeC_0.log").c_str(), 0755), 0);
    struct Case {
        const char* label;
        std::string tmpDir;
    };
    const Case cases[] = {
        {"missing directory", base + "/does-not-exist"},
        {"a plain file", base + "/plain-file"},
        {"log file name taken by a directory", logNameTaken},
    };
    for (const auto& c : cases) {
        // TMPDIR is set to the unusable place for the child alone; the work directory was made
        // beforehand under the test's own temporary directory.
        const auto result =
            runProgram(programWith({"--getTimeLine", "--tempDir", dir, "--execId", "1"}), "",
                       kExitTimeout, {"TMPDIR=" + c.tmpDir});
        EXPECT_EQ(result.exitStatus, 0) << c.label;
        EXPECT_EQ(result.out, kOneMomentReport) << c.label;
        EXPECT_NE(result.err.find("log file"), std::string::npos) << c.label << ": " << result.err;
        // One line break means one message: the failure is told once, however many records the run
        // would have logged.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.label << ": " << result.err;
    }
}

}  // namespace
