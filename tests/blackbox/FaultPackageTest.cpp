// Replay packages whose inner database archive breaks off half-way: the
// entries before the bad one are extracted, the ones after it are not, the
// output and the failed report say the archive was extracted only in part,
// and nothing is written outside the work directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/Process.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kIndex =
    R"j({"Execution(1)": {"id": 1, "recordingStart": 1000, "recordingEnd": 2000, "Alias": "a",)j"
    R"j( "Description": "d", "Environment": "e", "serverAddress": "h:1", "serverBuild": "1",)j"
    R"j( "startProgram": "MAIN.QX"}})j";

// Writes inner.zip in the folder $1 from the recording tmp.rpl and the entry
// list in argv[2:] ("name" or "name=corrupt"); "corrupt" stores the entry
// uncompressed and flips a byte of its data, so its checksum fails on reading.
const char* const kInnerArchiveScript = R"py(
import sys, zipfile
folder, entries = sys.argv[1], sys.argv[2:]
corrupt = []
with zipfile.ZipFile(folder + "/inner.zip", "w", zipfile.ZIP_STORED) as archive:
    archive.write(folder + "/tmp.rpl", "tmp.rpl")
    for entry in entries:
        name, _, how = entry.partition("=")
        data = ("contents of " + name + "\n") * 64
        archive.writestr(zipfile.ZipInfo(name), data)
        if how == "corrupt":
            corrupt.append(data.encode())
raw = bytearray(open(folder + "/inner.zip", "rb").read())
for data in corrupt:
    at = raw.find(data)
    raw[at + 10] ^= 0xFF
open(folder + "/inner.zip", "wb").write(bytes(raw))
)py";

// Encrypts inner.zip as the server does and packs package.orvpkg; key.der
// is the private key that opens it.
const char* const kPackScript = R"sh(
set -e
cd "$1"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.der
openssl pkey -in key.pem -pubout -out public.pem
head -c 16 /dev/urandom > package.key
hex=$(od -An -tx1 package.key | tr -d ' \n')
openssl pkeyutl -encrypt -pubin -inkey public.pem -pkeyopt rsa_padding_mode:pkcs1 -in package.key -out ekf
openssl enc -aes-128-ecb -K "$hex" -in inner.zip -out tmp.crt
zip -q -j package.orvpkg ekf tmp.crt EXECUTIONSINFO.TXT
rm -f key.pem package.key
)sh";

bool haveTools() {
    return std::system(
               "command -v openssl >/dev/null 2>&1 && command -v zip >/dev/null 2>&1 && "
               "/usr/bin/python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
}

// Every file below root, by path relative to root, skipping the given folder.
std::set<std::string> filesBelow(const std::string& root, const std::string& skip) {
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().string() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_directory()) files.insert(fs::relative(it->path(), root).string());
    }
    return files;
}

struct BrokenArchiveCase {
    const char* label;
    std::vector<std::string> entries;  // after tmp.rpl, in archive order
    std::string firstNotExtracted;     // the bad entry's place in the list
    const char* stderrMentions;        // "" when nothing is expected there
};

TEST(FaultPackage, AnInnerArchiveThatBreaksOffHalfWayIsReportedAndStaysInside) {
    if (!haveTools()) GTEST_SKIP() << "openssl, zip and python3 are needed to build packages";
    const std::string top = testsupport::testTmpDir();
    const std::vector<BrokenArchiveCase> cases = {
        {"an entry that climbs out of the work directory",
         {"before.txt", "../../../escaped.txt", "after.txt"},
         "../../../escaped.txt",
         ""},
        {"an entry with an absolute name",
         {"before.txt", top + "/absolute.txt", "after.txt"},
         top + "/absolute.txt",
         ""},
        {"an entry whose data fails its checksum",
         {"before.txt", "damaged.txt=corrupt", "after.txt"},
         "damaged.txt",
         "boese, boese/n"},
        {"an entry in a folder that does not exist",
         {"before.txt", "folder/inside.txt", "after.txt"},
         "folder/inside.txt",
         ""},
    };
    for (const BrokenArchiveCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = testsupport::makeTempDir(top, "package");
        testsupport::buildDatabase(dir + "/tmp.rpl",
                                   replayscenario::recordingSql(replayscenario::nestedCalls()));
        testsupport::writeFile(dir + "/EXECUTIONSINFO.TXT", kIndex);
        std::vector<std::string> innerArgs = {"/usr/bin/python3", "-c", kInnerArchiveScript, dir};
        innerArgs.insert(innerArgs.end(), c.entries.begin(), c.entries.end());
        auto inner = testsupport::runProgram(innerArgs);
        ASSERT_EQ(inner.exitStatus, 0) << inner.err;
        auto pack = testsupport::runProgram({"/bin/sh", "-c", kPackScript, "sh", dir});
        ASSERT_EQ(pack.exitStatus, 0) << pack.err;

        const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
        const auto before = filesBelow(top, tmpdir);
        const auto run = testsupport::runProgram(
            {QX_BINARY, "--replayFile", dir + "/package.orvpkg"}, "", 60s,
            {"TMPDIR=" + tmpdir, "REPLAY_PACKAGE_KEY_FILE=" + dir + "/key.der"});
        EXPECT_EQ(run.exitStatus, 0);
        if (*c.stderrMentions) {
            EXPECT_NE(run.err.find(c.stderrMentions), std::string::npos) << run.err;
        }

        // The failure is told ahead of the report, which follows unchanged.
        const size_t reportStart = run.out.find("{\"execs\":");
        ASSERT_NE(reportStart, std::string::npos) << run.out;
        const std::string notice = run.out.substr(0, reportStart);
        EXPECT_EQ(notice.rfind("error:", 0), 0u) << run.out;
        EXPECT_NE(notice.find("basedados.zip"), std::string::npos) << notice;
        const json report = json::parse(run.out.substr(reportStart), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        // The report fails and says why; the executions are still listed.
        EXPECT_EQ(report["success"], false);
        const std::string message = report["message"];
        EXPECT_EQ(message.rfind("the package \"" + dir +
                                    "/package.orvpkg\" cannot be unpacked: "
                                    "its database archive was extracted only in part: entry \"" +
                                    c.firstNotExtracted + "\"",
                                0),
                  0u)
            << message;
        ASSERT_EQ(report["execs"].size(), 1u);
        const std::string workDir = report["tmpDir"];

        // Half-way: what came before the bad entry is there, nothing after it.
        EXPECT_FALSE(testsupport::readFile(workDir + "tmp.rpl").empty());
        EXPECT_FALSE(testsupport::readFile(workDir + "before.txt").empty());
        EXPECT_FALSE(fs::exists(workDir + "after.txt"));
        // Nothing appeared outside the work directory: not in the test's
        // folder, not beside the work directory, not at the bad entry's name.
        EXPECT_EQ(filesBelow(top, tmpdir), before);
        EXPECT_EQ(filesBelow(tmpdir, workDir.substr(0, workDir.size() - 1))
                      .count("QuenxDebugBridgeC_0.log"),
                  1u);
        EXPECT_EQ(filesBelow(tmpdir, workDir.substr(0, workDir.size() - 1)).size(), 1u);
        if (c.firstNotExtracted.front() == '/') {
            EXPECT_FALSE(fs::exists(c.firstNotExtracted));
        }
    }
}

}  // namespace
