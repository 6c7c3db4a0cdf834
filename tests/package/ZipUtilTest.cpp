/*
 * Writes small archives, extracts them through unzip or extractArchive and checks what reaches the
 * destination directory. unzip answers with a bool and takes its size limit from the environment,
 * while extractArchive also tells whether the archive opened, gives the problem as text and
 * charges an ExtractionBudget passed in. Extraction stops at the first entry that fails and keeps
 * the entries before it. Damaged archives are made by writing a sound one and then changing its
 * bytes. Dirs creates the destination beforehand, and names are appended straight to its trailing
 * slash.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "package/ZipUtil.h"
#include "tests/package/PackageBuilder.h"
#include "tests/support/TempDir.h"

using namespace packagetest;

namespace {

// A fresh directory per case, holding the archive and the destination.
struct Dirs {
    std::string root = testsupport::makeTempDir(testsupport::testTmpDir(), "case");
    std::string archive = root + "/archive.zip";
    std::string dest = root + "/dest/";
    Dirs() { ::mkdir(dest.c_str(), 0700); }
};

Bytes patternBytes(size_t size) {
    Bytes bytes(size);
    // After truncation to a byte the first values are 0, 221 and 187, and bytes 1024 positions
    // apart differ by 128. A chunk of that size written twice in place of its neighbour would
    // therefore show in the comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 7919) >> 3);
    return bytes;
}

TEST(ZipUnzip, ExtractsEveryEntryFlatWithItsContent) {
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        bool stored;
    };
    // With a 1024-byte copy chunk, 5123 bytes take five full chunks and a rest of 3, while exactly
    // 1024 checks that the end of the data is met on a chunk boundary. The entry after the empty
    // one shows that zero bytes do not end the extraction.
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
    // Both a text file and an empty file count as archives without entries here, and unzip returns
    // true; extractArchive reports the same kinds of input as not opened.
    writeBytes(dirs.archive, toBytes("this is not a zip archive at all"));
    EXPECT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
    writeBytes(dirs.archive, {});
    EXPECT_TRUE(zip_util::unzip(dirs.archive, dirs.dest));
    EXPECT_EQ(::rmdir(dirs.dest.c_str()), 0) << "something was extracted";
}

TEST(ZipUnzip, NamesThatLeaveTheDestinationFailBeforeWriting) {
    const std::vector<std::string> names = {"../x", "sub/../../x", "/abs/x", "..", "a/.."};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Dirs dirs;
        ::mkdir((dirs.dest + "sub").c_str(), 0700);
        // The bad entry sits in the middle to show both sides: the one before stays on disk and
        // the one after is not reached. dest/sub exists so that "sub/../../x" would really resolve
        // to root/x if it were followed.
        writeZip(dirs.archive,
                 {{"first", toBytes("1")}, {name, toBytes("evil")}, {"last", toBytes("3")}});
        EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
        EXPECT_TRUE(fileExists(dirs.dest + "first")) << "entries before stay";
        EXPECT_FALSE(fileExists(dirs.dest + "last")) << "extraction stops at the bad entry";
        EXPECT_FALSE(fileExists(dirs.root + "/x"));
        EXPECT_FALSE(fileExists("/abs/x"));
    }
}

TEST(ZipUnzip, DotDotInsideANameIsNotAComponent) {
    // The check goes by path component, not by where the path ends up: "x/.." and "x/../y" stay
    // inside the destination yet count as leaving. An absolute path and an empty name count too,
    // while dots that are only part of a component do not.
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
    // Here the link is the last component of the path. Opening it for append would change the file
    // outside, so the entry has to fail.
    ASSERT_EQ(::symlink(outside.c_str(), (dirs.dest + "tmp.rpl").c_str()), 0);
    writeZip(dirs.archive, {{"tmp.rpl", toBytes("payload")}});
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
    // Both lengths are 16-bit little-endian fields. With the 7-byte name "damaged" and no extra
    // field the data would start at 30 + 7 = 37.
    const size_t nameLength = zip[26] | (zip[27] << 8);
    const size_t extraLength = zip[28] | (zip[29] << 8);
    ASSERT_EQ(zip[8], 8) << "entry is deflated";
    // In 0xff the low bit marks the last block and the next two bits, 11, are the block type that
    // deflate reserves.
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
    // The parent directory does not exist, and extraction does not create it.
    writeZip(dirs.archive, {{"nodir/file", toBytes("x")}});
    EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
}

// extractArchive into dirs.dest within limit bytes (and a disk with free
// bytes free, when given).
zip_util::Extraction extractWithin(const Dirs& dirs, std::uint64_t limit,
                                   zip_util::ExtractionBudget* used = nullptr,
                                   std::uint64_t free = UINT64_MAX) {
    // The probe reports a fixed amount of free space, not reduced by what is written. The default,
    // UINT64_MAX, leaves the limit as the only bound.
    zip_util::ExtractionBudget budget(limit, [free](const std::string&, std::uint64_t& bytes) {
        bytes = free;
        return true;
    });
    zip_util::Extraction extraction = zip_util::extractArchive(dirs.archive, dirs.dest, budget);
    if (used != nullptr) *used = budget;
    return extraction;
}

TEST(ZipExtract, ArchivesThatAreNoZipAreToldApart) {
    struct Case {
        const char* label;
        std::function<void(const Dirs&)> write;
        const char* problem;
    };
    // A zip keeps its directory of entries at the end, so cutting off the second half removes it
    // and the file no longer opens. Problems are compared as prefixes, which leaves the library's
    // own wording open for that case.
    const std::vector<Case> cases = {
        {"missing", [](const Dirs&) {}, "the file cannot be read"},
        {"empty", [](const Dirs& d) { writeBytes(d.archive, {}); }, "the file is empty"},
        {"text", [](const Dirs& d) { writeBytes(d.archive, toBytes("no zip at all")); },
         "the file is not a zip archive (Not a zip archive)"},
        {"a zip cut in half",
         [](const Dirs& d) {
             writeZip(d.archive, {{"a", patternBytes(4000)}});
             Bytes bytes = readBytes(d.archive);
             bytes.resize(bytes.size() / 2);
             writeBytes(d.archive, bytes);
         },
         "the file is not a zip archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Dirs dirs;
        c.write(dirs);
        const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20);
        EXPECT_FALSE(extraction.opened);
        EXPECT_EQ(extraction.problem.rfind(c.problem, 0), 0u) << extraction.problem;
        EXPECT_EQ(::rmdir(dirs.dest.c_str()), 0) << "something was extracted";
    }
}

TEST(ZipExtract, EntriesThatAreNoPlainFilesAreRefusedBeforeWriting) {
    struct Case {
        const char* label;
        ZipEntry entry;
        const char* problem;
    };
    // The third member is the file mode. With mode 0 only the trailing slash tells that "dir/" is
    // a folder, whereas "dir" is recognised by S_IFDIR alone.
    const std::vector<Case> cases = {
        {"symbolic link", {"link", toBytes("/etc/passwd"), S_IFLNK | 0777}, "is a symbolic link"},
        {"folder by mode", {"dir", {}, S_IFDIR | 0755}, "is a folder"},
        {"folder by name", {"dir/", {}, 0}, "is a folder"},
        {"fifo", {"pipe", {}, S_IFIFO | 0644}, "is a special file"},
        {"climbs out", {"../x", toBytes("evil"), 0}, "has a name that leads out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Dirs dirs;
        writeZip(dirs.archive, {{"first", toBytes("1")}, c.entry, {"last", toBytes("3")}});
        const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20);
        EXPECT_TRUE(extraction.opened);
        EXPECT_NE(extraction.problem.find("\"" + c.entry.name + "\" " + c.problem),
                  std::string::npos)
            << extraction.problem;
        EXPECT_TRUE(fileExists(dirs.dest + "first"));
        EXPECT_FALSE(fileExists(dirs.dest + c.entry.name)) << "nothing of it was written";
        EXPECT_FALSE(fileExists(dirs.dest + "last"));
        EXPECT_FALSE(fileExists(dirs.root + "/x"));
    }
}

TEST(ZipExtract, APathThroughASymbolicLinkIsNotFollowed) {
    Dirs dirs;
    const std::string outside = testsupport::makeTempDir(dirs.root, "outside");
    // The link is a parent component here, so "x" itself would look like a new plain file; the
    // directories on the way have to be checked as well.
    ASSERT_EQ(::symlink(outside.c_str(), (dirs.dest + "sub").c_str()), 0);
    writeZip(dirs.archive, {{"sub/x", toBytes("evil")}});
    const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20);
    EXPECT_NE(extraction.problem.find("passes through the symbolic link \"sub\""),
              std::string::npos)
        << extraction.problem;
    EXPECT_EQ(::rmdir(outside.c_str()), 0) << "nothing was written through the link";
}

TEST(ZipExtract, DuplicateEntriesAreRefusedAndTheFirstStaysWhole) {
    // All three spellings name the same file, so "." components and repeated slashes must not hide
    // a duplicate. Without the refusal, appending would leave "firstsecond".
    for (const char* second : {"a.txt", "./a.txt", ".//a.txt"}) {
        SCOPED_TRACE(second);
        Dirs dirs;
        writeZip(
            dirs.archive,
            {{"a.txt", toBytes("first")}, {"b.txt", toBytes("b")}, {second, toBytes("second")}});
        const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20);
        EXPECT_NE(extraction.problem.find(std::string("entry \"") + second + "\" is a duplicate"),
                  std::string::npos)
            << extraction.problem;
        EXPECT_EQ(toString(readBytes(dirs.dest + "a.txt")), "first") << "not appended to";
    }
}

TEST(ZipExtract, AnEntryThatDoesNotHoldItsDeclaredSizeIsUndone) {
    struct Case {
        const char* label;
        bool stored;
        std::uint32_t declared;
        const char* problem;
    };
    const size_t realSize = 5000;
    // Too small a size is noticed when data is left after 100 bytes, too large a one when the data
    // ends at 5000.
    const std::vector<Case> cases = {
        {"deflated, declared smaller", false, 100,
         "holds more bytes than its declared size of 100"},
        {"deflated, declared larger", false, 9000,
         "holds 5000 bytes, fewer than its declared size of 9000"},
        {"stored, declared smaller", true, 100, "holds more bytes than its declared size of 100"},
        // libzip notices this one itself, at the end of the stored data.
        {"stored, declared larger", true, 9000, "cannot be read: Zip archive inconsistent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Dirs dirs;
        writeZip(dirs.archive, {{"before", toBytes("kept")}, {"tmp.rpl", patternBytes(realSize)}},
                 c.stored);
        setDeclaredSize(dirs.archive, "tmp.rpl", c.declared);
        // Overwritten by extractWithin, so this zero limit and null probe do not take part in the
        // extraction.
        zip_util::ExtractionBudget used(0, nullptr);
        testing::internal::CaptureStderr();
        const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20, &used);
        testing::internal::GetCapturedStderr();
        EXPECT_NE(extraction.problem.find("entry \"tmp.rpl\" " + std::string(c.problem)),
                  std::string::npos)
            << extraction.problem;
        EXPECT_FALSE(fileExists(dirs.dest + "tmp.rpl")) << "no half-written recording stays";
        EXPECT_EQ(toString(readBytes(dirs.dest + "before")), "kept");
        // The 4 is the length of "kept". For a declared 100 the bound is 104, for 9000 it is 5004,
        // since no more than the real data can be written.
        EXPECT_LE(used.written(), 4u + std::min<size_t>(c.declared, realSize));
    }
}

TEST(ZipExtract, AFailedEntryInAnExistingFileCutsItBackToItsOldLength) {
    Dirs dirs;
    writeBytes(dirs.dest + "log", toBytes("old:"));
    writeZip(dirs.archive, {{"log", patternBytes(3000)}});
    // Up to 1000 bytes may be appended before the excess is found; undoing must then cut the file
    // back to its 4 bytes and not delete it, as it was there before.
    setDeclaredSize(dirs.archive, "log", 1000);
    EXPECT_FALSE(extractWithin(dirs, 1 << 20).problem.empty());
    EXPECT_EQ(toString(readBytes(dirs.dest + "log")), "old:");
}

TEST(ZipExtract, AnEntryBeyondTheLimitOrTheFreeSpaceIsRefusedBeforeWriting) {
    // 16 MiB of zeros deflate to some 16 KiB: a bomb of a thousand to one.
    const Bytes zeros(16 << 20, 0);
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        std::uint64_t limit;
        std::uint64_t free;
        const char* refused;  // the entry refused
        const char* problem;
    };
    // An entry is judged by its own size plus what was written before it. Two entries of 400000
    // make 800000, and a third would reach 1200000, above 1048576. On the full disk the 6000 bytes
    // together stay within the limit, but 5000 exceeds the 4000 free.
    const std::vector<Case> cases = {
        {"one large entry",
         {{"bomb", zeros}},
         1 << 20,
         UINT64_MAX,
         "bomb",
         "16777216 bytes would bring what the package writes to more than its limit of 1048576"},
        {"many entries, each below the limit",
         {{"a", Bytes(400000, 0)}, {"b", Bytes(400000, 0)}, {"c", Bytes(400000, 0)}},
         1 << 20,
         UINT64_MAX,
         "c",
         "(800000 written so far; QX_REPLAY_EXTRACT_LIMIT sets another limit)"},
        {"a full disk",
         {{"a", Bytes(1000, 1)}, {"b", Bytes(5000, 1)}},
         1 << 20,
         4000,
         "b",
         "5000 bytes do not fit in the 4000 bytes free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Dirs dirs;
        writeZip(dirs.archive, c.entries);
        zip_util::ExtractionBudget used(0, nullptr);
        const zip_util::Extraction extraction = extractWithin(dirs, c.limit, &used, c.free);
        EXPECT_NE(extraction.problem.find(std::string("entry \"") + c.refused + "\" is refused: "),
                  std::string::npos)
            << extraction.problem;
        EXPECT_NE(extraction.problem.find(c.problem), std::string::npos) << extraction.problem;
        EXPECT_FALSE(fileExists(dirs.dest + c.refused));
        EXPECT_LE(used.written(), c.limit);
    }
}

TEST(ZipExtract, ALyingBombWritesNoMoreThanItDeclares) {
    Dirs dirs;
    writeZip(dirs.archive, {{"bomb", Bytes(16 << 20, 0)}});
    // The declared 1000 passes the limit check, so the stop has to come while inflating.
    setDeclaredSize(dirs.archive, "bomb", 1000);
    zip_util::ExtractionBudget used(0, nullptr);
    const zip_util::Extraction extraction = extractWithin(dirs, 1 << 20, &used);
    EXPECT_NE(extraction.problem.find("holds more bytes than its declared size of 1000"),
              std::string::npos)
        << extraction.problem;
    // written() keeps the 1000 bytes although the file is removed again: undoing an entry does not
    // give budget back.
    EXPECT_EQ(used.written(), 1000u);
    EXPECT_FALSE(fileExists(dirs.dest + "bomb"));
}

TEST(ZipExtract, ARefusedEntryIsNotWrittenByUnzipEither) {
    // unzip takes the limit of the archive's size from the environment.
    Dirs dirs;
    // The first entry takes 1 byte, and 8192 more would exceed 4096, so only the second is
    // refused.
    const std::string limit = "4096";
    ScopedEnv env(zip_util::extractLimitVariable, &limit);
    writeZip(dirs.archive, {{"small", toBytes("x")}, {"big", Bytes(8192, 0)}});
    EXPECT_FALSE(zip_util::unzip(dirs.archive, dirs.dest));
    EXPECT_TRUE(fileExists(dirs.dest + "small"));
    EXPECT_FALSE(fileExists(dirs.dest + "big"));
}

}  // namespace
