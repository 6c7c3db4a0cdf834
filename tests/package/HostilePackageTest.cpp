// Replay packages made to hurt: bombs, names that climb out or pass through
// links, duplicates, entries that lie about their size, damaged or missing
// parts. Each gives a failed report naming the package and the fault, writes
// within the limit, nothing outside the work directory, and leaves no half
// recording behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "package/ExtractionBudget.h"
#include "package/ReplayInfo.h"
#include "tests/package/LogCapture.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;
using nlohmann::json;
namespace fs = boost::filesystem;

namespace {

// The index is complete and describes a single execution, so a case fails by the fault it builds
// in and not by its index.
const char* const index =
    R"j({"Execution(1)": {"id": 1, "recordingStart": 0, "recordingEnd": 1, "Alias": "a",)j"
    R"j( "Description": "", "Environment": "", "serverAddress": "", "serverBuild": "",)j"
    R"j( "startProgram": "MAIN.QX"}})j";

// 1 MiB, which the expected messages spell out as 1048576 bytes. A change here has to be carried
// into those texts.
constexpr std::uint64_t testLimit = 1 << 20;
// Unpacked these are 16777216 bytes, sixteen times the test's limit.
const Bytes bombZeros(16 << 20, 0);  // deflates to some 16 KiB

struct Package {
    // Members are initialized in the order they are declared, and path is built from dir, so dir
    // has to stay ahead of it.
    std::string dir = testsupport::makeTempDir(testsupport::testTmpDir(), "pkg") + "/";
    std::string path = dir + "hostile.orvpkg";
    PackageContent content;
    Package() {
        content.index = index;
        // The length of 3000 returns in the message expected for a recording declared as 4000
        // bytes.
        content.recording = toBytes(std::string(3000, 'R'));
    }
    // Writing is a step of its own, so that a case can change the content first.
    void write() { writePackage(path, sharedKey(), content); }
};

struct HostileCase {
    const char* label;
    std::function<void(Package&)> build;  // writes package.path
    const char* fault;                    // in the message, after the package's name
    // An empty text is a check as well: then nothing at all may be printed.
    const char* printed;                  // the start of what goes to stdout ahead of the report
    bool defaultLimit = false;            // runs without QX_REPLAY_EXTRACT_LIMIT
    bool refusedForSize = false;          // leaves nothing but the package copy
};

std::function<void(Package&)> withOuter(std::vector<ZipEntry> extras) {
    // The lambda keeps its own copy of the entries, since it runs after the function that made it
    // has returned.
    return [extras](Package& p) {
        p.content.outerExtras = extras;
        p.write();
    };
}

std::function<void(Package&)> withInner(std::vector<ZipEntry> extras) {
    // These entries go into the database archive inside the package, so they are met only once
    // that archive has been decrypted.
    return [extras](Package& p) {
        p.content.innerExtras = extras;
        p.write();
    };
}

std::function<void(Package&)> withRecordingDeclaredAs(std::uint32_t size) {
    return [size](Package& p) {
        // The size is changed while the inner archive is still a plain zip, as its headers cannot
        // be patched once it is encrypted. The recording keeps its 3000 bytes, so only the
        // declaration is wrong.
        p.content.alterInner = [size](const std::string& inner) {
            setDeclaredSize(inner, "tmp.rpl", size);
        };
        p.write();
    };
}

// The function gets the encrypted bytes by reference, so a case can shorten, empty or replace them
// before they go into the package.
std::function<void(Package&)> withEncrypted(std::function<void(Bytes&)> alter) {
    return [alter](Package& p) {
        p.content.alterEncrypted = alter;
        p.write();
    };
}

// The table is built on the first call and kept, so the returned reference stays valid. Each row
// starts from the same sound package and builds its fault into it.
const std::vector<HostileCase>& hostileCases() {
    // Of the three entries of 400000 bytes, two make 800000 and fit, while the third would make
    // 1200000 and is refused: the limit holds for the sum, not for each entry alone. Cutting 5
    // bytes off the encrypted archive breaks an AES block of 16 bytes, which the length gives
    // away. Cutting 16 leaves whole blocks, so that row asks only for the archive's name in the
    // message.
    static const std::vector<HostileCase> cases = {
        {"a zip bomb in the package", withOuter({{"padding.bin", bombZeros}}),
         "entry \"padding.bin\" is refused: 16777216 bytes would bring what the package writes to "
         "more than its limit of 1048576 bytes",
         "", false, true},
        {"a zip bomb in the database archive", withInner({{"padding.bin", bombZeros}}),
         "its database archive was extracted only in part: entry \"padding.bin\" is refused: "
         "16777216 bytes would bring",
         "error:the database archive", false, true},
        {"a bomb of entries that each fit",
         withOuter({{"a", Bytes(400000, 0)}, {"b", Bytes(400000, 0)}, {"c", Bytes(400000, 0)}}),
         "entry \"c\" is refused", "", false, true},
        {"an entry declaring 2 GiB, at the default limit",
         [](Package& p) {
             p.content.outerExtras = {{"huge.bin", toBytes("tiny")}};
             p.write();
             // The size is patched into the finished file: the entry holds 4 bytes and claims
             // 2147483648. For a package this small the default limit is its floor of 1 GiB, which
             // the claim alone exceeds.
             setDeclaredSize(p.path, "huge.bin", 1u << 31);
         },
         "entry \"huge.bin\" is refused: 2147483648 bytes would bring what the package writes to "
         "more than its limit of 1073741824 bytes",
         "", true, true},
        {"a recording declared smaller than it is", withRecordingDeclaredAs(100),
         "entry \"tmp.rpl\" holds more bytes than its declared size of 100",
         "error:the database archive"},
        {"a recording declared larger than it is", withRecordingDeclaredAs(4000),
         "entry \"tmp.rpl\" holds 3000 bytes, fewer than its declared size of 4000",
         "error:the database archive"},
        {"an entry climbing out", withOuter({{"../escaped.txt", toBytes("evil")}}),
         "entry \"../escaped.txt\" has a name that leads out of the work directory", ""},
        {"an entry climbing out from a folder", withOuter({{"sub/../../escaped.txt", {}}}),
         "entry \"sub/../../escaped.txt\" has a name that leads out", ""},
        {"an absolute entry",
         [](Package& p) {
             // The absolute name points into the test's own folder, so a file written there would
             // show when the files before and after are compared.
             p.content.outerExtras = {{testsupport::testTmpDir() + "/absolute.txt", {}}};
             p.write();
         },
         "/absolute.txt\" has a name that leads out", ""},
        {"a symbolic link entry and a file through it",
         withOuter({{"link", toBytes("/tmp"), S_IFLNK | 0777}, {"link/planted.txt", {}}}),
         "entry \"link\" is a symbolic link", ""},
        {"a symbolic link in the database archive",
         withInner({{"evil", toBytes("/etc/passwd"), S_IFLNK | 0777}}),
         "entry \"evil\" is a symbolic link", "error:the database archive"},
        {"a folder entry", withOuter({{"sub/", {}}}), "entry \"sub/\" is a folder", ""},
        {"a truncated database archive", withEncrypted([](Bytes& b) { b.resize(b.size() - 5); }),
         "its database archive \"tmp.crt\" is truncated: its", ""},
        {"a database archive missing its last block",
         withEncrypted([](Bytes& b) { b.resize(b.size() - 16); }),
         "its database archive \"tmp.crt\" ", ""},
        {"an empty database archive", withEncrypted([](Bytes& b) { b.clear(); }),
         "its database archive \"tmp.crt\" is empty", ""},
        {"a database archive that decrypts to no zip",
         withEncrypted([](Bytes& b) { b = aesEncrypt(Bytes(16, 0x2a), toBytes("plain text")); }),
         "its database archive \"tmp.crt\" decrypts to no zip archive", ""},
        {"no key block",
         [](Package& p) {
             // The rest of the package stays in place, so the message has to name the absent block
             // and not a failed decryption.
             p.content.withKeyBlock = false;
             p.write();
         },
         "it holds no key block \"ekf\"", ""},
        {"a key block for another key",
         [](Package& p) { writePackage(p.path, sharedKey(1), p.content); },
         "its key block \"ekf\" does not decrypt", "error:error:"},
        {"not a zip", [](Package& p) { writeBytes(p.path, toBytes("plain text, no archive")); },
         "the file is not a zip archive", ""},
        {"an empty file", [](Package& p) { writeBytes(p.path, {}); }, "the file is empty", ""},
        {"a duplicate in the package",
         withOuter({{"EXECUTIONSINFO.TXT", toBytes("{\"appended\": 1}")}}),
         "entry \"EXECUTIONSINFO.TXT\" is a duplicate", ""},
        {"a duplicate recording in the database archive",
         withInner({{"tmp.rpl", toBytes("a second recording")}}),
         "entry \"tmp.rpl\" is a duplicate", "error:the database archive"},
        {"a recording planted in the package", withOuter({{"tmp.rpl", toBytes("planted")}}),
         "entry \"tmp.rpl\" is refused: that name is kept for a file that the package's "
         "decryption writes",
         ""},
        {"a decrypted archive planted in the package",
         withOuter({{"basedados.zip", toBytes("planted")}}), "entry \"basedados.zip\" is refused",
         ""},
        {"an entry named like the package's copy", withOuter({{"hostile.orvpkg", {}}}),
         "entry \"hostile.orvpkg\" is a duplicate", ""},
    };
    return cases;
}

// Every file below root, skipping the given folder, with its size.
std::map<std::string, std::uintmax_t> filesBelow(const std::string& root, const std::string& skip) {
    std::map<std::string, std::uintmax_t> files;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        // The walk gives folders without a trailing slash, so skip has to come without one or it
        // matches nothing. An empty skip leaves nothing out.
        if (it->path() == skip) {
            // Passing over the folder's own entry is not enough, as the walk would still go down
            // into it.
            it.disable_recursion_pending();
            continue;
        }
        // symlink_status looks at a link and not at its target. A planted link is therefore
        // listed, with size 0, instead of passing for the file or folder it points to.
        if (fs::is_regular_file(fs::symlink_status(it->path())))
            files[it->path().string()] = fs::file_size(it->path());
        else if (!fs::is_directory(fs::symlink_status(it->path())))
            files[it->path().string()] = 0;
    }
    return files;
}

std::uintmax_t bytesBelow(const std::string& root) {
    std::uintmax_t total = 0;
    // The directory iterator throws on a folder that does not exist, so a missing one is answered
    // here with 0.
    if (!fs::exists(root)) return 0;
    for (const auto& [path, size] : filesBelow(root, "")) total += size;
    return total;
}

TEST(HostilePackage, EveryFaultGivesAFailedReportNamingThePackageWithinTheLimit) {
    const std::string top = testsupport::testTmpDir();
    const std::string workBase = top + "/OrvReplayWorkDir";
    // The key gets a folder outside the work folder, because the work folder is removed before
    // each case.
    const std::string keyDir = testsupport::makeTempDir(top, "key") + "/";
    const std::string keyFile = writePrivateKeyFile(sharedKey(), keyDir + "key.der");
    ScopedEnv key("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.label);
        // With the old work folder gone, the bytes and leftovers measured below are those of this
        // case alone.
        fs::remove_all(workBase);
        Package package;
        c.build(package);
        const std::string limitText = std::to_string(testLimit);
        // A null pointer leaves the variable unset, so the default limit applies. The setting
        // lasts for this round of the loop.
        ScopedEnv limit(zip_util::extractLimitVariable, c.defaultLimit ? nullptr : &limitText);
        // The list is taken after the package is written, so the package and the key are in it,
        // and only what the unpacking adds outside the work folder makes a difference.
        const auto before = filesBelow(top, workBase);

        LogCapture log;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string report = orvreplay::getReplayInfo(package.path);
        // Text still held in stdio's buffer goes into the capture before it is closed.
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The text is not looked at, but the capture has to be ended: GoogleTest allows one for
        // stderr at a time, and the next case starts another.
        testing::internal::GetCapturedStderr();

        // With exceptions turned off, a report that is no JSON gives a discarded value, which is
        // no object, so the assertion prints the raw report. An ASSERT ends the whole test, while
        // a failed EXPECT lets the later cases run.
        const json parsed = json::parse(report, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << report;
        EXPECT_EQ(parsed["success"], false);
        const std::string message = parsed["message"];
        const std::string named = "the package \"" + package.path + "\" cannot be unpacked: ";
        // rfind from position 0 can match only at the very start, so this asks for a prefix.
        EXPECT_EQ(message.rfind(named, 0), 0u) << message;
        // The search starts behind the package's name, so that the path, which holds
        // "hostile.orvpkg" itself, cannot stand in for the fault.
        EXPECT_NE(message.find(c.fault, named.size()), std::string::npos) << message;
        if (*c.printed == '\0') {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_EQ(printed.rfind(c.printed, 0), 0u) << printed;
        }

        // The path ends in a slash. File names are appended to it directly, and the slash is cut
        // off where filesBelow needs the bare folder.
        const std::string tmpDir = parsed["tmpDir"];
        ASSERT_FALSE(tmpDir.empty());
        // The package's copy in the work folder counts too, so the limit bounds everything the run
        // leaves there.
        EXPECT_LE(bytesBelow(workBase),
                  c.defaultLimit ? zip_util::smallestDefaultLimit : testLimit);
        EXPECT_EQ(filesBelow(top, workBase), before) << "nothing is written outside";
        // Apart from this run's own folder, the work folder may hold no file.
        EXPECT_EQ(filesBelow(workBase, tmpDir.substr(0, tmpDir.size() - 1)).size(), 0u);
        // For the three entries that fit one by one, this means that not even the first two may be
        // left.
        if (c.refusedForSize) {
            const auto left = filesBelow(tmpDir, "");
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.begin()->first, tmpDir + "hostile.orvpkg");
        }
        // A recording in the work directory is the whole recording or none.
        if (fileExists(tmpDir + "tmp.rpl")) {
            // With a duplicate entry, the text "a second recording" must not have replaced or
            // lengthened the first one.
            EXPECT_EQ(readBytes(tmpDir + "tmp.rpl"), package.content.recording);
        }
        // If the link to /tmp were followed, the file would land here, outside the test's folder,
        // where the comparison of files would miss it.
        EXPECT_FALSE(fileExists("/tmp/planted.txt"));
    }
}

// This is the counterpart of the table: the same package without a fault unpacks under the same
// limit, so the refusals above come from the faults and not from the setup.
TEST(HostilePackage, AWellFormedPackageStillUnpacksWithinALowLimit) {
    Package package;
    package.write();
    const std::string keyFile = writePrivateKeyFile(sharedKey(), package.dir + "key.der");
    ScopedEnv key("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    const std::string limit = std::to_string(testLimit);
    ScopedEnv env(zip_util::extractLimitVariable, &limit);
    LogCapture log;
    const json parsed = json::parse(orvreplay::getReplayInfo(package.path), nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["success"], true) << parsed.dump();
    EXPECT_EQ(parsed["execs"].size(), 1u);
    // Success alone would not show a recording cut short, so the unpacked bytes are compared with
    // those packed.
    EXPECT_EQ(readBytes(parsed["tmpDir"].get<std::string>() + "tmp.rpl"),
              package.content.recording);
}

TEST(HostilePackage, ALimitBelowThePackageItselfIsTold) {
    Package package;
    package.write();
    const std::string keyFile = writePrivateKeyFile(sharedKey(), package.dir + "key.der");
    ScopedEnv key("REPLAY_PACKAGE_KEY_FILE", &keyFile);
    // 100 is a valid number but too small for the package itself, and "lots" is no number. Either
    // way the message has to name both the package and the variable, so that the reader knows
    // which setting stopped which file.
    for (const char* value : {"100", "lots"}) {
        SCOPED_TRACE(value);
        const std::string limit = value;
        ScopedEnv env(zip_util::extractLimitVariable, &limit);
        LogCapture log;
        const json parsed = json::parse(orvreplay::getReplayInfo(package.path), nullptr, false);
        ASSERT_TRUE(parsed.is_object());
        EXPECT_EQ(parsed["success"], false);
        const std::string message = parsed["message"];
        EXPECT_NE(message.find(package.path), std::string::npos) << message;
        EXPECT_NE(message.find("QX_REPLAY_EXTRACT_LIMIT"), std::string::npos) << message;
    }
}

}  // namespace
