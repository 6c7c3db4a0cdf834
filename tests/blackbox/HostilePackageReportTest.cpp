// The replay-info mode given hostile packages, built with python's zipfile
// and the openssl command: every one ends with status 0 and the report on
// stdout, success false and a message naming the package and the fault,
// after at most the error text that key problems print ahead of it. The
// program runs with its file size limited to the extraction limit, and
// what it leaves stays within that limit and inside the work directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// key.der (the private key), public.pem and package.hex in the folder $1.
const char* const kKeyScript = R"sh(
set -e
cd "$1"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null
openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out key.der
openssl pkey -in key.pem -pubout -out public.pem
head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n' > package.hex
rm -f key.pem
)sh";

// Writes the package $2/hostile.orvpkg for the case named $3, with the keys
// of the folder $1.
const char* const kPackageScript = R"py(
import os, struct, subprocess, sys, warnings, zipfile
keys, out, case = sys.argv[1], sys.argv[2], sys.argv[3]
warnings.simplefilter("ignore")  # zipfile warns of the duplicates asked for
package = out + "/hostile.orvpkg"
INDEX = ('{"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1, "Alias": "a", '
         '"Description": "", "Environment": "", "serverAddress": "", "serverBuild": "", '
         '"startProgram": "MAIN.QX"}}')
RECORDING = b"R" * 3000

def link(name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = 0o120777 << 16
    return info, target.encode()

def zeros(name, size):
    return ("zeros", name, size)

def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry in entries:
            if isinstance(entry, tuple) and entry[0] == "zeros":
                with archive.open(entry[1], "w", force_zip64=False) as f:
                    chunk = bytes(1 << 20)
                    for _ in range(entry[2] >> 20):
                        f.write(chunk)
            else:
                archive.writestr(entry[0], entry[1])

def declare_size(path, name, size):
    raw = bytearray(open(path, "rb").read())
    at = raw.find(b"PK\x01\x02")
    while at >= 0:
        length = struct.unpack_from("<H", raw, at + 28)[0]
        if raw[at + 46:at + 46 + length].decode() == name:
            local = struct.unpack_from("<I", raw, at + 42)[0]
            struct.pack_into("<I", raw, at + 24, size)
            struct.pack_into("<I", raw, local + 22, size)
            break
        at = raw.find(b"PK\x01\x02", at + 4)
    open(path, "wb").write(bytes(raw))

def encrypt(inner):
    key = open(keys + "/package.hex").read()
    return subprocess.run(["openssl", "enc", "-aes-128-ecb", "-K", key, "-in", inner],
                          check=True, capture_output=True).stdout

def key_block():
    key = bytes.fromhex(open(keys + "/package.hex").read())
    return subprocess.run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey",
                           keys + "/public.pem", "-pkeyopt", "rsa_padding_mode:pkcs1"],
                          input=key, check=True, capture_output=True).stdout

inner_extras, outer_extras, cut, with_ekf = [], [], 0, True
if case == "bomb": outer_extras = [zeros("padding.bin", 16 << 20)]
elif case == "inner-bomb": inner_extras = [zeros("padding.bin", 16 << 20)]
elif case == "declared-2gib": outer_extras = [("huge.bin", b"tiny")]
elif case == "lying-recording": pass
elif case == "climbing": outer_extras = [("../../escaped.txt", b"evil")]
elif case == "absolute": outer_extras = [(out + "/absolute.txt", b"evil")]
elif case == "link": outer_extras = [link("link", "/tmp"), ("link/planted.txt", b"evil")]
elif case == "truncated": cut = 5
elif case == "no-ekf": with_ekf = False
elif case == "duplicate": outer_extras = [("EXECUTIONSINFO.TXT", b'{"appended": 1}')]
elif case == "inner-duplicate": inner_extras = [("tmp.rpl", b"a second recording")]
elif case in ("not-a-zip", "empty"): pass
else: sys.exit("unknown case " + case)

inner = out + "/inner.zip"
write_zip(inner, [("tmp.rpl", RECORDING)] + inner_extras)
if case == "lying-recording": declare_size(inner, "tmp.rpl", 100)
crt = encrypt(inner)
if cut: crt = crt[:-cut]
entries = ([("ekf", key_block())] if with_ekf else []) + [("tmp.crt", crt), ("EXECUTIONSINFO.TXT", INDEX)]
write_zip(package, entries + outer_extras)
if case == "declared-2gib": declare_size(package, "huge.bin", 1 << 31)
if case == "not-a-zip": open(package, "w").write("plain text, no archive")
if case == "empty": open(package, "w").close()
os.remove(inner)
)py";

// 1048576 bytes, passed both as the program's extraction limit and as the file size limit of its
// process. The 3000-byte recording fits, while the 16 MiB of zeros (16777216 bytes) does not. The
// number is also spelled out in the expected message of the "bomb" row, so the two must change
// together.
constexpr std::uintmax_t kTestLimit = 1 << 20;
// 1073741824 bytes, the limit the program must apply by itself when QX_REPLAY_EXTRACT_LIMIT is not
// set. The "declared-2gib" row quotes it in its message.
constexpr std::uintmax_t kDefaultLimit = std::uintmax_t{1} << 30;

// One row ties a package built by the Python script to what the run must show. The two flags come
// last and default to false, so ordinary rows leave them out.
struct HostileCase {
    const char* label;
    // Passed to the script as its third argument. A name the script does not know makes it exit
    // with an error, which stops the test at the build step.
    const char* name;             // the script's case
    // Searched for anywhere in the message, so a row may quote just the part that does not vary
    // between runs.
    const char* fault;            // in the message, after the package's name
    // When empty, the report must start at the very first byte of stdout.
    const char* printed;          // the start of what stdout holds ahead of the report
    bool defaultLimit = false;    // run without QX_REPLAY_EXTRACT_LIMIT
    // Set where an entry is refused for its size, in the package or in the database archive inside
    // it. The work directory must then hold the copied package and no extracted file.
    bool refusedForSize = false;  // leaves nothing but the package copy
};

// The texts follow from the script's numbers. "declared-2gib" stores 4 bytes but has its headers
// patched to 1 << 31, hence 2147483648. "lying-recording" holds 3000 bytes under a declared size
// of 100. "truncated" loses 5 bytes of its ciphertext, which leaves a length that is no multiple
// of the 16-byte AES block. The "absolute" text starts at the last path component because the
// folder before it differs on each run.
const std::vector<HostileCase> kCases = {
    {"a zip bomb (16 MiB of zeros in 16 KiB)", "bomb",
     "entry \"padding.bin\" is refused: 16777216 bytes would bring what the package writes to "
     "more than its limit of 1048576 bytes",
     "", false, true},
    {"a zip bomb in the database archive", "inner-bomb",
     "its database archive was extracted only in part: entry \"padding.bin\" is refused",
     "error:the database archive", false, true},
    {"an entry declaring 2 GiB at the default limit", "declared-2gib",
     "entry \"huge.bin\" is refused: 2147483648 bytes would bring what the package writes to more "
     "than its limit of 1073741824 bytes",
     "", true, true},
    {"a recording larger than it declares", "lying-recording",
     "entry \"tmp.rpl\" holds more bytes than its declared size of 100",
     "error:the database archive", false},
    {"an entry climbing out", "climbing",
     "entry \"../../escaped.txt\" has a name that leads out of the work directory", "", false},
    {"an absolute entry", "absolute", "/absolute.txt\" has a name that leads out", "", false},
    {"a symbolic link and a file through it", "link", "entry \"link\" is a symbolic link", "",
     false},
    {"a truncated database archive", "truncated", "its database archive \"tmp.crt\" is truncated",
     "", false},
    {"no key block", "no-ekf", "it holds no key block \"ekf\"", "", false},
    {"a duplicate entry", "duplicate", "entry \"EXECUTIONSINFO.TXT\" is a duplicate", "", false},
    {"a duplicate recording", "inner-duplicate", "entry \"tmp.rpl\" is a duplicate",
     "error:the database archive", false},
    {"not a zip", "not-a-zip", "the file is not a zip archive", "", false},
    {"an empty file", "empty", "the file is empty", "", false},
};

bool haveTools() {
    // The commands are chained with &&, so the status is 0 when all three succeed. Python is asked
    // to import zipfile, which also shows that the interpreter starts.
    return std::system(
               "command -v openssl >/dev/null 2>&1 && command -v prlimit >/dev/null 2>&1 && "
               "/usr/bin/python3 -c 'import zipfile' >/dev/null 2>&1") == 0;
}

// Every file below root, skipping the given folder, with its size.
std::map<std::string, std::uintmax_t> filesBelow(const std::string& root, const std::string& skip) {
    // Keyed by path and holding sizes, so comparing two of these maps with == reveals files that
    // were added, removed or resized.
    std::map<std::string, std::uintmax_t> files;
    // A run may fail before it creates the folder, and the iterator would throw on a missing root.
    if (!fs::exists(root)) return files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        if (it->path().string() == skip) {
            // The continue leaves out the folder itself, and this call keeps the iterator from
            // descending into it on the next step.
            it.disable_recursion_pending();
            continue;
        }
        // The link test comes first because is_directory follows links. Without it, a planted link
        // to a directory would go unlisted. Plain directories are left out, so an empty one does
        // not show in the map.
        if (it->is_symlink() || !it->is_directory())
            files[it->path().string()] = it->is_regular_file() ? it->file_size() : 0;
    }
    return files;
}

// Adds up the sizes over the whole tree, and gives 0 when root does not exist.
std::uintmax_t bytesBelow(const std::string& root) {
    std::uintmax_t total = 0;
    for (const auto& entry : filesBelow(root, "")) total += entry.second;
    return total;
}

// The key pair is made once and shared. Every case then gets its own package folder and its own
// TMPDIR, so that nothing left by one case can affect the checks of another.
TEST(HostilePackageReport, EveryFaultIsReportedOnStdoutWithinTheLimit) {
    if (!haveTools()) GTEST_SKIP() << "openssl, prlimit and python3 are needed to build packages";
    const std::string top = testsupport::testTmpDir();
    const std::string keys = testsupport::makeTempDir(top, "keys");
    // With sh -c, the word after the script becomes $0, so the extra "sh" is needed for the keys
    // folder to arrive as $1.
    auto made = testsupport::runProgram({"/bin/sh", "-c", kKeyScript, "sh", keys});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    for (const HostileCase& c : kCases) {
        SCOPED_TRACE(c.label);
        const std::string dir = testsupport::makeTempDir(top, "package");
        // Under python3 -c, sys.argv[0] is "-c", so the folders and the case name land at indexes
        // 1 to 3, as the script reads them.
        auto built =
            testsupport::runProgram({"/usr/bin/python3", "-c", kPackageScript, keys, dir, c.name});
        ASSERT_EQ(built.exitStatus, 0) << built.err;
        const std::string package = dir + "/hostile.orvpkg";
        const std::string tmpdir = testsupport::makeTempDir(top, "tmp");
        // Taken after the package is built and before the program runs, so any difference later
        // comes from the run. The case's TMPDIR is skipped because the program is expected to
        // write there.
        const auto before = filesBelow(top, tmpdir);

        const std::uintmax_t limit = c.defaultLimit ? kDefaultLimit : kTestLimit;
        std::vector<std::string> env = {"TMPDIR=" + tmpdir,
                                        "REPLAY_PACKAGE_KEY_FILE=" + keys + "/key.der"};
        // The default-limit case leaves the variable out, so the program's own default is what
        // gets tested.
        if (!c.defaultLimit) env.push_back("QX_REPLAY_EXTRACT_LIMIT=" + std::to_string(limit));
        // A file written beyond the limit would end the program by SIGXFSZ.
        const auto run =
            testsupport::runProgram({"/usr/bin/prlimit", "--fsize=" + std::to_string(limit),
                                     QX_BINARY, "--replayFile", package},
                                    "", 60s, env);
        EXPECT_EQ(run.exitStatus, 0) << "signal " << run.signal << "; " << run.err;

        // Some cases print error text first, so the report is located by its opening key and not
        // assumed to start the output.
        const size_t reportStart = run.out.find("{\"execs\":");
        ASSERT_NE(reportStart, std::string::npos) << "no report: " << run.out;
        EXPECT_EQ(run.out.substr(0, reportStart).rfind(c.printed, 0), 0u) << run.out;
        // The prefix check above accepts any text when printed is empty, so those rows need this
        // stricter one.
        if (*c.printed == '\0') {
            EXPECT_EQ(reportStart, 0u) << run.out;
        }
        // Parsing runs to the end of stdout, so stray text after the report also makes it fail.
        const json report = json::parse(run.out.substr(reportStart), nullptr, false);
        ASSERT_TRUE(report.is_object()) << run.out;
        EXPECT_EQ(report["success"], false);
        const std::string message = report["message"];
        const std::string named = "the package \"" + package + "\" cannot be unpacked: ";
        // The message must open with the package's full path, which keeps the fault tied to the
        // file the user gave.
        EXPECT_EQ(message.rfind(named, 0), 0u) << message;
        EXPECT_NE(message.find(c.fault), std::string::npos) << message;

        const std::string workBase = tmpdir + "/OrvReplayWorkDir";
        // The process limit caps each file by itself, whereas this caps the sum, so many small
        // files cannot slip past it. The copy of the package counts too.
        EXPECT_LE(bytesBelow(workBase), limit);
        EXPECT_EQ(filesBelow(top, tmpdir), before) << "nothing is written outside";
        const std::string workDir = report["tmpDir"];
        // The checks below build paths from workDir, and an empty one would turn them into
        // relative paths.
        ASSERT_FALSE(workDir.empty());
        // The reported path ends in a slash, but the paths from the iterator do not. Without
        // cutting it off, the skipped folder would never match and its own files would be counted.
        EXPECT_EQ(filesBelow(workBase, workDir.substr(0, workDir.size() - 1)).size(), 0u);
        if (c.refusedForSize) {
            // The map must match exactly: one file, of the same size as the package.
            EXPECT_EQ(filesBelow(workDir, ""),
                      (std::map<std::string, std::uintmax_t>{
                          {workDir + "hostile.orvpkg", fs::file_size(package)}}));
        }
        // A recording is kept whole or not at all. In the "lying-recording" case, for example, a
        // piece of 100 bytes would fail here.
        const std::string recording = testsupport::readFile(workDir + "tmp.rpl");
        EXPECT_TRUE(recording.empty() || recording == std::string(3000, 'R'))
            << "a half recording was left: " << recording.size() << " bytes";
        // The "link" package points its link at /tmp and then writes planted.txt through it, so
        // the file would appear here if the link were followed.
        EXPECT_FALSE(fs::exists("/tmp/planted.txt"));
    }
}

}  // namespace
