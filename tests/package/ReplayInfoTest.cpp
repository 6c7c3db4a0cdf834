/*
 * Builds recording packages on disk, hands their paths to getReplayInfo and checks the returned
 * JSON, the text printed to stdout and the files left in the work directory. A test adjusts the
 * fixture's content, writes the package, sets REPLAY_PACKAGE_KEY_FILE where decryption matters,
 * and only then runs the report through runReplayInfo. The tests lean on shared process state:
 * environment variables, the umask, captured stdout and one base directory named by workBase().
 * Failure cases still expect a parseable JSON object, with success set to false and the reason in
 * message.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "common/Utf8Text.h"
#include "package/ReplayInfo.h"
#include "tests/package/LogCapture.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;
using nlohmann::json;

namespace {

// Only names with a number in parentheses count as executions, so "Summary" and the bare
// "Execution" with id 99 must not appear in a report. Order goes by name as text: "Execution(10)"
// sorts before "Execution(2)" because '1' is less than '2'. The lower-case "alias" and the "extra"
// member check that unknown keys are passed over.
const char* const twoExecutionsIndex = R"j({
  "Summary": {"count": 2},
  "Execution": {"id": 99, "recordingStart": 1, "recordingEnd": 2, "Alias": "no", "Description": "",
                "Environment": "", "serverAddress": "", "serverBuild": "", "startProgram": ""},
  "Execution(2)": {"id": 2, "recordingStart": 1702614787000, "recordingEnd": 1702614790000.5,
                   "Alias": "second", "alias": "ignored", "Description": "Desc \u00e4",
                   "Environment": "prod", "serverAddress": "10.0.0.1:2000", "serverBuild": "b42",
                   "startProgram": "ORDERS.QX", "extra": true},
  "Execution(10)": {"id": 10, "recordingStart": 1.5, "recordingEnd": 2, "Alias": "tenth",
                    "Description": "quote \" and \\ back", "Environment": "", "serverAddress": "",
                    "serverBuild": "", "startProgram": "X"}
})j";

// The alias is pasted into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters. All nine keys are present, which makes the result a readable execution to set beside
// a broken one.
std::string execution(int id, const std::string& alias) {
    return R"j({"id": )j" + std::to_string(id) +
           R"j(, "recordingStart": 0, "recordingEnd": 1, "Alias": ")j" + alias +
           R"j(", "Description": "", "Environment": "", "serverAddress": "", "serverBuild": "",
           "startProgram": ""})j";
}

struct ReportRun {
    std::string report;
    std::string printed;  // what went to stdout besides the report
    json parsed;
};

ReportRun runReplayInfo(const std::string& packagePath) {
    LogCapture log;
    testing::internal::CaptureStdout();
    ReportRun run;
    run.report = orvreplay::getReplayInfo(packagePath);
    std::fflush(stdout);
    run.printed = testing::internal::GetCapturedStdout();
    // The third argument turns parse exceptions off, so a malformed report gives a discarded value
    // and fails the is_object() assertion with its text instead of throwing.
    run.parsed = json::parse(run.report, nullptr, false);
    return run;
}

// A package on disk plus the key file that opens it.
struct PackageFixture {
    // Members are initialised in declaration order, and path and keyFile are built from dir, so
    // dir has to stay first. Its trailing slash lets file names be appended directly.
    std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "pkg") + "/";
    std::string path = dir + "recording.orvpkg";
    std::string keyFile = writePrivateKeyFile(sharedKey(), dir + "key.der");
    PackageContent content;

    explicit PackageFixture(std::string index = twoExecutionsIndex) {
        content.index = std::move(index);
    }
    void write() { writePackage(path, sharedKey(), content); }
};

// Canonical lower-case form of a random (version 4, RFC 4122 variant) UUID.
bool isVersion4Uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (hyphenPlace != (c == '-')) return false;
        if (!hyphenPlace && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    // Index 14 starts the third group and holds the version. Index 19 starts the fourth, whose top
    // two bits must be binary 10, which leaves the digits 8, 9, a and b.
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

std::string workBase() { return testsupport::testTmpDir() + "/OrvReplayWorkDir"; }

TEST(ReplayInfo, ReportsTheIndexExecutionsInNameOrderWithReportKeys) {
    PackageFixture package;
    package.write();
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &package.keyFile);
    ReportRun run = runReplayInfo(package.path);
    ASSERT_TRUE(run.parsed.is_object()) << run.report;
    const std::string id = run.parsed.value("id", "");
    EXPECT_TRUE(isVersion4Uuid(id)) << id;
    const std::string tmpDir = workBase() + "/" + id + "/";
    // The whole report is compared as text, which also pins the alphabetical key order and the
    // number format: recordingStart is the integer 1702614787000 in the index but comes out as
    // 1702614787000.0. The two UTF-8 bytes stand in an ordinary literal because escapes are not
    // processed inside a raw one.
    const std::string expected =
        R"j({"execs":[{"alias":"tenth","description":"quote \" and \\ back","environment":"","id":10,)j"
        R"j("recordingEnd":2.0,"recordingStart":1.5,"serverAddress":"","serverBuild":"","startProgram":"X"},)j"
        R"j({"alias":"second","description":"Desc )j"
        "\xc3\xa4"
        R"j(","environment":"prod","id":2,)j"
        R"j("recordingEnd":1702614790000.5,"recordingStart":1702614787000.0,"serverAddress":"10.0.0.1:2000",)j"
        R"j("serverBuild":"b42","startProgram":"ORDERS.QX"}],"id":")j" +
        id + R"j(","message":"","success":true,"tmpDir":")j" + tmpDir + R"j("})j";
    EXPECT_EQ(run.report, expected);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(readBytes(tmpDir + "recording.orvpkg"), readBytes(package.path)) << "package copy";
    EXPECT_EQ(readBytes(tmpDir + "tmp.rpl"), package.content.recording);
    for (const char* name : {"ekf", "tmp.crt", "EXECUTIONSINFO.TXT", "basedados.zip"})
        EXPECT_TRUE(fileExists(tmpDir + name)) << name << " stays";
}

// Under umask 022 a file created with the usual 0666 would end up as 0644, so finding 0600 shows
// that the modes are restricted by the code and not by the caller's umask.
TEST(ReplayInfo, EachRunMakesItsOwnPrivateWorkDirectory) {
    PackageFixture package;
    package.write();
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &package.keyFile);
    ::umask(022);
    ReportRun first = runReplayInfo(package.path);
    ReportRun second = runReplayInfo(package.path);
    ASSERT_TRUE(first.parsed.is_object() && second.parsed.is_object());
    const std::string firstDir = first.parsed.value("tmpDir", "");
    const std::string secondDir = second.parsed.value("tmpDir", "");
    EXPECT_NE(firstDir, secondDir);
    EXPECT_EQ(fileMode(workBase()), 0700);
    for (const std::string& dir : {firstDir, secondDir}) {
        ASSERT_FALSE(dir.empty());
        EXPECT_EQ(dir.back(), '/');
        EXPECT_EQ(fileMode(dir), 0700) << dir;
        for (const char* name : {"recording.orvpkg", "ekf", "tmp.crt", "EXECUTIONSINFO.TXT",
                                 "basedados.zip", "tmp.rpl"})
            EXPECT_EQ(fileMode(dir + name), 0600) << dir << name;
    }
}

TEST(ReplayInfo, AnExistingBaseDirectoryIsUsedOnlyWhenItIsTheUsersOwn) {
    PackageFixture package;
    package.write();
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &package.keyFile);
    const std::string base = workBase();
    const std::string elsewhere = testsupport::makeTempDir(testsupport::testTmpDir(), "elsewhere");
    struct Case {
        const char* label;
        std::function<void()> plant;
        bool usable;
    };
    // mkdir's mode is cut by the umask, so chmod follows to make the directory really 0777. That
    // case is usable because the run tightens the directory to 0700; a link or a plain file at the
    // same path is refused.
    std::vector<Case> cases = {
        {"own directory, too open",
         [&] { ::mkdir(base.c_str(), 0777), ::chmod(base.c_str(), 0777); }, true},
        {"symbolic link to a directory", [&] { ::symlink(elsewhere.c_str(), base.c_str()); },
         false},
        {"regular file", [&] { writeBytes(base, toBytes("x")); }, false},
    };
    // Giving a directory to another uid needs root, so this case joins the table only then.
    if (::geteuid() == 0)
        cases.push_back(
            {"another user's directory",
             [&] { ::mkdir(base.c_str(), 0700), (void)::chown(base.c_str(), 4242, 4242); }, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the previous case left. The unlink covers a link or plain file at the base
        // path, and its failure when nothing is there does not matter.
        testsupport::removeTree(base);
        ::unlink(base.c_str());
        c.plant();
        ReportRun run = runReplayInfo(package.path);
        ASSERT_TRUE(run.parsed.is_object()) << run.report;
        EXPECT_EQ(run.parsed["success"], c.usable) << run.report;
        if (c.usable) {
            EXPECT_EQ(fileMode(base), 0700);
            EXPECT_EQ(run.parsed["execs"].size(), 2u);
        } else {
            EXPECT_NE(run.parsed["message"].get<std::string>().find(base), std::string::npos)
                << run.report;
            EXPECT_TRUE(run.parsed["execs"].empty());
        }
    }
    EXPECT_EQ(::rmdir(elsewhere.c_str()), 0) << "nothing was written through the link";
}

TEST(ReplayInfo, PackagePathsThatNameNoReadableFileGiveAFailedReport) {
    const std::string dir = testsupport::testTmpDir();
    // A missing file, a directory with and without a slash, and an empty path fail alike, and the
    // message quotes the path as given; the empty one shows as two adjacent quotes.
    const std::vector<std::string> paths = {dir + "/missing.orvpkg", dir, dir + "/", ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ReportRun run = runReplayInfo(path);
        ASSERT_TRUE(run.parsed.is_object()) << run.report;
        EXPECT_EQ(run.parsed["success"], false);
        EXPECT_NE(run.parsed["message"].get<std::string>().find("\"" + path + "\""),
                  std::string::npos)
            << run.report;
        EXPECT_FALSE(fileExists(workBase())) << "no work directory is left for nothing";
    }
}

TEST(ReplayInfo, AMissingTemporaryDirectoryGivesAFailedReport) {
    PackageFixture package;
    package.write();
    // The package is written before TMPDIR is pointed at a directory that does not exist, so the
    // failure comes from the run and not from building the fixture.
    const std::string missing = testsupport::testTmpDir() + "/gone";
    ScopedEnv env("TMPDIR", &missing);
    ReportRun run = runReplayInfo(package.path);
    ASSERT_TRUE(run.parsed.is_object()) << run.report;
    EXPECT_EQ(run.parsed["success"], false);
    EXPECT_NE(run.parsed["message"].get<std::string>().find("temporary directory"),
              std::string::npos)
        << run.report;
}

TEST(ReplayInfo, IndexProblemsGiveAFailedReportThatKeepsTheReadableExecutions) {
    struct Case {
        const char* label;
        std::string index;
        const char* problem;
        size_t readable;
    };
    // A syntax error or a non-object leaves nothing to list, while a fault in one execution drops
    // only that one: "id as text" loses Execution(9) and keeps Execution(1). Members after the
    // faulty one are still read, as "missing key" and "execution no object" show. The value 1e12
    // is a valid number, so it passes the type check and fails on range.
    const std::vector<Case> cases = {
        {"no JSON", "{\"Execution(1)\": ", "is not valid JSON", 0},
        {"empty", "", "is not valid JSON", 0},
        {"array", "[1, 2]", "is not a JSON object, but array", 0},
        {"missing key",
         R"j({"Execution(1)": {"id": 1}, "Execution(2)": )j" + execution(2, "ok") + "}",
         "member \"Execution(1)\"", 1},
        {"missing Alias",
         R"j({"Execution(3)": {"id": 3, "recordingStart": 0, "recordingEnd": 1, "Description": "",
            "Environment": "", "serverAddress": "", "serverBuild": "", "startProgram": ""}})j",
         "'Alias' not found", 0},
        {"id as text",
         R"j({"Execution(1)": )j" + execution(1, "a") + R"j(, "Execution(9)": {"id": "9"}})j",
         "key 'id' must be a number, but is string", 1},
        {"Alias as number",
         R"j({"Execution(5)": {"id": 5, "recordingStart": 0, "recordingEnd": 1, "Alias": 5, "Description": "",
            "Environment": "", "serverAddress": "", "serverBuild": "", "startProgram": ""}})j",
         "key 'Alias' must be a string, but is number", 0},
        {"id out of range",
         R"j({"Execution(5)": {"id": 1e12, "recordingStart": 0, "recordingEnd": 1, "Alias": "", "Description": "",
            "Environment": "", "serverAddress": "", "serverBuild": "", "startProgram": ""}})j",
         "out of the range", 0},
        {"execution no object",
         R"j({"Execution(1)": 7, "Execution(2)": )j" + execution(2, "b") + "}", "must be an object",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PackageFixture package(c.index);
        package.write();
        ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &package.keyFile);
        ReportRun run = runReplayInfo(package.path);
        ASSERT_TRUE(run.parsed.is_object()) << run.report;
        EXPECT_EQ(run.parsed["success"], false);
        const std::string message = run.parsed["message"];
        EXPECT_NE(message.find(run.parsed.value("tmpDir", "?") + "EXECUTIONSINFO.TXT"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_EQ(run.parsed["execs"].size(), c.readable);
        EXPECT_EQ(run.parsed.value("id", "").size(), 36u);
    }
}

TEST(ReplayInfo, IndexTextThatIsNoUtf8IsReportedAsWindows1252) {
    // The single byte E9 followed by a quote is not valid UTF-8. Read as Windows-1252 it is
    // U+00E9, which the report must hold as the two bytes C3 A9.
    PackageFixture package(
        std::string(R"j({"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1,)j"
                    R"j( "Alias": "caf)j") +
        "\xe9" +
        R"j(", "Description": "", "Environment": "",)j"
        R"j( "serverAddress": "", "serverBuild": "", "startProgram": ""}})j");
    package.write();
    ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &package.keyFile);
    ReportRun run = runReplayInfo(package.path);
    ASSERT_TRUE(run.parsed.is_object()) << run.report;
    EXPECT_TRUE(textutil::isValidUtf8(run.report));
    EXPECT_EQ(run.parsed["execs"][0]["alias"], "caf\xc3\xa9");
}

TEST(ReplayInfo, PackagesThatDecryptNothingStillListTheirExecutions) {
    struct Case {
        const char* label;
        bool withKeyBlock;
        // Chooses the key written to the key file; index 0 is the one the package can be opened
        // with.
        int keyIndex;
        bool withIndex;
        // Prefix expected on stdout; an empty one matches any output.
        const char* printed;
        size_t executions;
        const char* fault;  // "" when the report succeeds
    };
    // Listing executions does not depend on decryption, so both failed cases still report two. A
    // package without an index succeeds with an empty list, unlike one whose index is present but
    // empty, which is a JSON error.
    const std::vector<Case> cases = {
        {"no key block", false, 0, true, "", 2, "it holds no key block \"ekf\""},
        {"wrong key", true, 1, true, "error:error:", 2,
         "its key block \"ekf\" does not decrypt with REPLAY_PACKAGE_KEY_FILE (error:"},
        {"no index", true, 0, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PackageFixture package;
        package.content.withKeyBlock = c.withKeyBlock;
        package.content.withIndex = c.withIndex;
        package.write();
        const std::string keyFile =
            writePrivateKeyFile(sharedKey(c.keyIndex), package.dir + "other.der");
        ScopedEnv env("REPLAY_PACKAGE_KEY_FILE", &keyFile);
        ReportRun run = runReplayInfo(package.path);
        ASSERT_TRUE(run.parsed.is_object()) << run.report;
        EXPECT_EQ(run.printed.rfind(c.printed, 0), 0u) << run.printed;
        EXPECT_EQ(run.parsed["success"], *c.fault == '\0');
        const std::string message = run.parsed["message"];
        if (*c.fault != '\0') {
            EXPECT_EQ(message.rfind("the package \"" + package.path + "\" cannot be unpacked: ", 0),
                      0u)
                << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
        }
        EXPECT_EQ(run.parsed["execs"].size(), c.executions);
        const std::string tmpDir = run.parsed["tmpDir"];
        // The recording appears only when the package has its key block and the matching key is
        // given; a missing index does not prevent it.
        EXPECT_EQ(fileExists(tmpDir + "tmp.rpl"), c.keyIndex == 0 && c.withKeyBlock);
    }
}

}  // namespace
