/*
 * Checks zip_util::unzip against archives written for each case, comparing the extracted files,
 * their modes and the return value, and checks the name test leavesDestination by itself. Dirs
 * supplies a new root with the archive beside the destination, so anything that escapes by one
 * level lands in root, where a test can look for it. Archives are written first, in some cases
 * damaged or accompanied by planted files, and then extracted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "package/ZipUtil.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;

namespace {

// A fresh directory per case, holding the archive and the destination.
struct Dirs {
    // root comes first because the other two paths are derived from it during initialisation.
    std::string root = testsupport::makeTempDir(testsupport::testTmpDir(), "case");
    std::string archive = root + "/archive.zip";
    // The trailing slash matters: the tests append entry names directly to dest.
    std::string dest = root + "/dest/";
    Dirs() { ::mkdir(dest.c_str(), 0700); }
};

// Bytes 1024 apart differ by 128 modulo 256, so neighbouring 1024-byte blocks never look alike and
// a repeated or skipped block shows up in the comparison. For example, byte 0 is 0 and byte 1024
// is 128.
Bytes patternBytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7919) >> 3);
    return bytes;
}

TEST(ZipUnzip, ExtractsEveryEntryFlatWithItsContent) {
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        bool stored;
    };
    // The sizes probe the edges of copying in blocks of 1024: no data at all, exactly one block,
    // and five blocks with a remainder of 3 bytes.
    const std::vector<Case> cases = {
        {"small entries", {{"a.txt", toBytes("alpha")}, {"b", toBytes("beta\n")}}, false},
        {"zero-length entry", {{"empty", {}}, {"after", toBytes("x")}}, false},
        {"larger than the copy chunk", {{"big", patternBytes(1024 * 5 + 3)}}, false},
        {"exactly one chunk, stored", {{"one", patternBytes(1024)}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Dirs dirs;
        writeZip(dirs.archive, c.entries, c.stored);
        ASSERT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
        for (const ZipEntry& entry : c.entries) {
            ASSERT_TRUE(fileExists(dirs.dest + entry.name)) << entry.name;
            EXPECT_EQ(readBytes(dirs.dest + entry.name), entry.content) << entry.name;
            EXPECT_EQ(fileMode(dirs.dest + entry.name), 0600) << entry.name;
        }
    }
}

// Existing content is kept and the entry is written behind it, so extracting twice into one
// directory doubles the files.
TEST(ZipUnzip, AppendsToAFileOfTheSameName) {
    Dirs dirs;
    writeBytes(dirs.dest + "log", toBytes("old:"));
    writeZip(dirs.archive, {{"log", toBytes("new")}});
    ASSERT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
    EXPECT_EQ(toString(readBytes(dirs.dest + "log")), "old:new");
}

TEST(ZipUnzip, AMissingArchiveFailsAndAFileThatIsNoZipHasNoEntries) {
    Dirs dirs;
    EXPECT_FALSE(zip_util::unzip(dirs.root + "/missing.zip", dirs.dest));
    writeBytes(dirs.archive, toBytes("this is not a zip archive at all"));
    EXPECT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
    writeBytes(dirs.archive, {});
    EXPECT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
    // rmdir fails on a directory with content, so success shows that neither archive produced a
    // file.
    EXPECT_EQ(::rmdir(dirs.dest.c_str()), 0) << "something was extracted";
}

TEST(ZipUnzip, NamesThatLeaveTheDestinationFailBeforeWriting) {
    // Both relative and absolute names are covered, as well as names that climb out only after
    // entering an existing directory. "sub/../../x" goes into sub, back to dest and then up to
    // root.
    const std::vector<std::string> names = {"../x", "sub/../../x", "/abs/x", "..", "a/.."};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Dirs dirs;
        ::mkdir((dirs.dest + "sub").c_str(), 0700);
        writeZip(dirs.archive,
                 {{"first", toBytes("1")}, {name, toBytes("evil")}, {"last", toBytes("3")}});
        EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
        // Entries are handled in order without rollback: what came before the bad name remains,
        // and what follows is not extracted.
        EXPECT_TRUE(fileExists(dirs.dest + "first")) << "entries before stay";
        EXPECT_FALSE(fileExists(dirs.dest + "last")) << "extraction stops at the bad entry";
        EXPECT_FALSE(fileExists(dirs.root + "/x"));
        EXPECT_FALSE(fileExists("/abs/x"));
    }
}

TEST(ZipUnzip, DotDotInsideANameIsNotAComponent) {
    // Only a whole component equal to ".." counts, so "a..b/c" passes. "x/.." is refused even
    // though it would end at the destination itself, and so are absolute and empty names.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"..x", false}, {"x..", false}, {"a/..b", false}, {"a..b/c", false}, {"./x", false},
        {"../x", true}, {"x/..", true}, {"x/../y", true}, {"/x", true},      {"", true}};
    for (const auto& [name, leaves] : cases)
        EXPECT_EQ(zip_util::leavesDestination(name), leaves) << name;
}

TEST(ZipUnzip, DoesNotFollowASymbolicLinkPlantedInTheDestination) {
    Dirs dirs;
    const std::string outside = dirs.root + "/outside";
    writeBytes(outside, toBytes("untouched"));
    ASSERT_EQ(::symlink(outside.c_str(), (dirs.dest + "tmp.rpl").c_str()), 0);
    writeZip(dirs.archive, {{"tmp.rpl", toBytes("payload")}});
    // Since extraction appends to existing files, following the link would have added the payload
    // to the outside file.
    EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
    EXPECT_EQ(toString(readBytes(outside)), "untouched");
}

TEST(ZipUnzip, AnEntryThatCannotBeReadFailsWithTheReadMessage) {
    Dirs dirs;
    const Bytes content = toBytes(std::string(3000, 'A'));
    writeZip(dirs.archive, {{"damaged", content}});
    // Make the first deflate block header invalid (reserved block type):
    // the data starts behind the 30-byte local header, name and extra field.
    Bytes zip = readBytes(dirs.archive);
    // The local header stores both lengths as little-endian 16-bit values, the low byte first.
    const size_t nameLength = zip[26] | (zip[27] << 8);
    const size_t extraLength = zip[28] | (zip[29] << 8);
    // Method 8 is deflate. Stored data has no block header, so the change below would not have the
    // intended effect on it.
    ASSERT_EQ(zip[8], 8) << "entry is deflated";
    // In 0xff the lowest bit marks the final block and the next two bits are 11, the reserved
    // type.
    zip[30 + nameLength + extraLength] = 0xff;
    writeBytes(dirs.archive, zip);
    testing::internal::CaptureStderr();
    bool extracted = zip_util::unzip(dirs.archive, dirs.dest);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(extracted);
    EXPECT_EQ(err, "boese, boese/n");
}

TEST(ZipUnzip, AnEntryThatCannotBeWrittenFails) {
    Dirs dirs;
    // The directory nodir does not exist in the destination, and unzip is expected to fail rather
    // than create it.
    writeZip(dirs.archive, {{"nodir/file", toBytes("x")}});
    EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
}

}  // namespace
