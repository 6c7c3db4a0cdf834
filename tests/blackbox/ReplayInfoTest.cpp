// The replay-info mode end to end: a package made with the standard openssl
// and zip tools, unpacked by the program, then read by the timeline mode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

const char* const recordingRows = R"sql(
    INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '2023-12-15 04:30:12');
    INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
    INSERT INTO STACK_MOMENT VALUES (1, 1, 10, 1, 1, 1000), (2, 1, 11, 1, 2, 1001);
    INSERT INTO TIMELINE VALUES (1, 1, 1), (2, 1, 2);
)sql";

// The report turns this object, keyed by execution, into its "execs" array: "Alias" comes back as
// "alias", and the whole number 1000 comes back as 1000.0.
const char* const indexText =
    R"j({"Execution(1)": {"id": 1, "recordingStart": 1000, "recordingEnd": 1001.25, "Alias": "first",)j"
    R"j( "Description": "demo", "Environment": "test", "serverAddress": "host:1", "serverBuild": "7",)j"
    R"j( "startProgram": "MAIN.QX"}})j";

// Compared with the program's output character for character, so the uneven spacing around the
// colons is part of the expectation.
const char* const expectedTimeline =
    R"j({ "sources" : [{"source":"MAIN.QX","compiledate": "2023-12-15 04:30:12","timelines" : [)j"
    R"j({"timestamp":1000,"function": "MAIN","line": 10},{"timestamp":1001,"function": "MAIN","line": 11}]}]})j";

// The shell returns status 0 only when both commands are found, because && stops at the first one
// missing.
bool haveTools() {
    return std::system("command -v openssl >/dev/null 2>&1 && command -v zip >/dev/null 2>&1") == 0;
}

// Builds <dir>/package.orvpkg and the DER PKCS #8 key <dir>/key.der (and a
// second, unrelated key <dir>/other.der) with the command-line tools.
void buildPackage(const std::string& dir) {
    // Both files must be in dir before the script runs, since it zips them by their bare names
    // after changing into dir.
    testsupport::buildDatabase(dir + "/tmp.rpl", testsupport::recordingSchemaSql() + recordingRows);
    testsupport::writeFile(dir + "/EXECUTIONSINFO.TXT", indexText);
    // The database is zipped and encrypted with a random AES key, and that key is encrypted with
    // the RSA public key into ekf. The 16 random bytes become 32 hex digits, the 128 bits that -K
    // needs here. The index goes into the outer zip unencrypted. With -j no folder names are
    // stored, and set -e ends the script at a failing command.
    const std::string script = R"sh(
set -e
cd "$1"
for k in key other; do
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $k.pem 2>/dev/null
  openssl pkcs8 -topk8 -nocrypt -in $k.pem -outform DER -out $k.der
done
openssl pkey -in key.pem -pubout -out public.pem
head -c 16 /dev/urandom > package.key
hex=$(od -An -tx1 package.key | tr -d ' \n')
openssl pkeyutl -encrypt -pubin -inkey public.pem -pkeyopt rsa_padding_mode:pkcs1 -in package.key -out ekf
zip -q -j basedados.zip tmp.rpl
openssl enc -aes-128-ecb -K "$hex" -in basedados.zip -out tmp.crt
zip -q -j package.orvpkg ekf tmp.crt EXECUTIONSINFO.TXT
rm -f key.pem other.pem package.key
)sh";
    // The word after the script fills $0, which makes dir arrive as $1. A failed ASSERT returns
    // from this function only, but GoogleTest then skips the test body because the fatal failure
    // happened during SetUp.
    auto result = testsupport::runProgram({"/bin/sh", "-c", script, "sh", dir});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
}

// An empty keyFile adds no variable at all, which is how the case without a configured key is
// made; it is not the same as passing an empty value.
testsupport::ProcessResult runReplayInfo(const std::string& package, const std::string& keyFile) {
    std::vector<std::string> env;
    if (!keyFile.empty()) env.push_back("REPLAY_PACKAGE_KEY_FILE=" + keyFile);
    return testsupport::runProgram({QX_BINARY, "--replayFile", package}, "",
                                   std::chrono::seconds(60), env);
}

// Builds a new package for each test, so the keys differ from test to test and no expectation may
// depend on their bytes.
class ReplayInfoMode : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, and GoogleTest then leaves out the test body, so dir_ is
        // not used while empty.
        if (!haveTools()) GTEST_SKIP() << "openssl and zip commands are needed to build packages";
        dir_ = testsupport::makeTempDir(testsupport::testTmpDir(), "package");
        buildPackage(dir_);
    }
    std::string dir_;
};

TEST_F(ReplayInfoMode, UnpacksAPackageThatTheTimelineModeThenReads) {
    auto run = runReplayInfo(dir_ + "/package.orvpkg", dir_ + "/key.der");
    EXPECT_EQ(run.exitStatus, 0);
    // With exceptions turned off, malformed output gives a discarded value instead of throwing,
    // and the is_object check then fails and prints the output.
    nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.out;
    const std::string id = report["id"];
    const std::string tmpDir = report["tmpDir"];
    EXPECT_EQ(tmpDir, testsupport::testTmpDir() + "/OrvReplayWorkDir/" + id + "/");
    // The id and tmpDir differ per run, so they are taken from the report itself and spliced in;
    // all else must match exactly, including the alphabetical key order.
    EXPECT_EQ(
        run.out,
        R"j({"execs":[{"alias":"first","description":"demo","environment":"test","id":1,)j"
        R"j("recordingEnd":1001.25,"recordingStart":1000.0,"serverAddress":"host:1","serverBuild":"7",)j"
        R"j("startProgram":"MAIN.QX"}],"id":")j" +
            id + R"j(","message":"","success":true,"tmpDir":")j" + tmpDir + R"j("})j");
    EXPECT_EQ(testsupport::readFile(tmpDir + "package.orvpkg"),
              testsupport::readFile(dir_ + "/package.orvpkg"));

    // The second process gets nothing from the first but the directory and the execution id, so
    // this passes only if the unpacked database is complete on disk.
    auto timeline =
        testsupport::runProgram({QX_BINARY, "--getTimeLine", "--tempDir", tmpDir, "--execId", "1"});
    EXPECT_EQ(timeline.exitStatus, 0);
    EXPECT_EQ(timeline.out, expectedTimeline);
}

// A key problem does not change the exit status: the error text comes first, and the report
// follows on the same line.
TEST_F(ReplayInfoMode, KeyProblemsPrintAnErrorAheadOfTheReport) {
    struct Case {
        const char* label;
        std::string keyFile;
        std::string errorStart;
    };
    const std::vector<Case> cases = {
        {"wrong key", dir_ + "/other.der", "error:error:"},
        {"no key configured", "", "error:REPLAY_PACKAGE_KEY_FILE is not set"},
        {"key file is no key", dir_ + "/EXECUTIONSINFO.TXT", "error:REPLAY_PACKAGE_KEY_FILE names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = runReplayInfo(dir_ + "/package.orvpkg", c.keyFile);
        EXPECT_EQ(run.exitStatus, 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(run.out.rfind(c.errorStart, 0), 0u) << run.out;
        const size_t reportStart = run.out.find("{\"execs\":");
        ASSERT_NE(reportStart, std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\n'), std::string::npos);
        nlohmann::json report = nlohmann::json::parse(run.out.substr(reportStart), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        // The index needs no key to be read, so its one execution is still listed while tmp.rpl
        // reads back as empty.
        EXPECT_EQ(report["execs"].size(), 1u);
        const std::string tmpDir = report["tmpDir"];
        EXPECT_EQ(testsupport::readFile(tmpDir + "tmp.rpl"), "") << "nothing decrypted";
    }
    // The log is in the common temporary directory, not in a package's own, so it is read once
    // after the loop; the text looked for comes from the case without a key.
    const std::string log =
        testsupport::readFile(testsupport::testTmpDir() + "/QuenxDebugBridgeC_0.log");
    EXPECT_NE(log.find("REPLAY_PACKAGE_KEY_FILE is not set"), std::string::npos) << log;
}

// The key file is valid here, leaving the package path as the only cause of failure. The whole
// output must parse, so no error text may precede the report as it does for key problems.
TEST_F(ReplayInfoMode, AMissingPackageGivesAFailedReport) {
    auto run = runReplayInfo(dir_ + "/missing.orvpkg", dir_ + "/key.der");
    EXPECT_EQ(run.exitStatus, 0);
    nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["success"], false);
    EXPECT_NE(report["message"].get<std::string>().find(dir_ + "/missing.orvpkg"),
              std::string::npos);
}

}  // namespace
