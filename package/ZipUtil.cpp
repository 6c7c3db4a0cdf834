/*
 * Unpacks zip archives into a directory one entry at a time and stops at the first entry that is
 * refused or fails. Both extractArchive and unzip go through openArchive and extractEntries, which
 * checks an entry's kind, opens it and hands it to writeEntry; decompress joins at writeEntry with
 * an entry its caller has opened. Faults travel upward as sentences, an empty string meaning
 * success, and the two bool functions reduce them to false. One ExtractionBudget is passed by
 * reference through all these steps, so claimed names and written bytes add up across entries.
 */
#include "package/ZipUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "package/ExtractedFile.h"

namespace zip_util {
namespace {

// Entries are copied through a fixed buffer, whatever their size.
constexpr size_t copyChunkSize = 64 * 1024;

struct ZipDiscarder {
    void operator()(zip_t* zip) const { zip_discard(zip); }  // read only: nothing to write back
};
using OpenArchive = std::unique_ptr<zip_t, ZipDiscarder>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using OpenEntry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string readFailure(zip_file* entry, const std::string& name) {
    std::fputs("boese, boese/n", stderr);
    return "entry " + quoted(name) + " cannot be read: " + zip_file_strerror(entry);
}

// Copies exactly size bytes of entry into target. A further read must find
// the entry's end: it holds more bytes than declared otherwise, and libzip
// checks an entry's checksum only when a read reaches that end.
std::string copyEntry(zip_file* entry, const std::string& name, zip_uint64_t size,
                      ExtractedFile& target, ExtractionBudget& budget) {
    std::vector<char> buffer(copyChunkSize);
    // Counts bytes already written. A declared size of 150000 is copied in reads of at most 65536,
    // 65536 and 18928 bytes; a size of 0 skips the loop and goes straight to the end check.
    zip_uint64_t copied = 0;
    while (copied < size) {
        const zip_uint64_t want = std::min<zip_uint64_t>(buffer.size(), size - copied);
        const zip_int64_t got = zip_fread(entry, buffer.data(), want);
        if (got < 0) return readFailure(entry, name);
        // The entry ended early. Without this exit the loop would spin, since copied could no
        // longer grow.
        if (got == 0)
            return "entry " + quoted(name) + " holds " + std::to_string(copied) +
                   " bytes, fewer than its declared size of " + std::to_string(size);
        // Counted before the write, so the chunk that passes the limit never reaches the target.
        if (!budget.record(static_cast<zip_uint64_t>(got)))
            return "entry " + quoted(name) + " passes the limit of " +
                   std::to_string(budget.limit()) + " bytes";
        if (!target.write(buffer.data(), static_cast<size_t>(got)))
            return "entry " + quoted(name) + " cannot be written: " + std::strerror(errno);
        copied += static_cast<zip_uint64_t>(got);
    }
    // One byte is enough to tell whether data follows; it is neither written nor counted against
    // the budget.
    const zip_int64_t beyond = zip_fread(entry, buffer.data(), 1);
    if (beyond < 0) return readFailure(entry, name);
    if (beyond > 0)
        return "entry " + quoted(name) + " holds more bytes than its declared size of " +
               std::to_string(size);
    return std::string();
}

// Writes one opened entry to destination + its name; see extractArchive.
std::string writeEntry(zip_file* entry, const zip_stat_t& stat, const std::string& destination,
                       ExtractionBudget& budget) {
    // The valid bits tell which fields libzip filled in, so each field is tested before it is
    // relied on.
    if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) return "an entry has no name";
    const std::string name = stat.name;
    // Tested ahead of the claim and the open, so a name that leads outside neither occupies the
    // budget nor touches the disk.
    if (leavesDestination(name))
        return "entry " + quoted(name) + " has a name that leads out of the work directory";
    if ((stat.valid & ZIP_STAT_SIZE) == 0) return "entry " + quoted(name) + " declares no size";
    switch (budget.claim(name)) {
        case ExtractionBudget::Claim::claimed:
            break;
        case ExtractionBudget::Claim::taken:
            return "entry " + quoted(name) +
                   " is a duplicate: a file of that name was unpacked from this package already";
        case ExtractionBudget::Claim::reserved:
            return "entry " + quoted(name) +
                   " is refused: that name is kept for a file that the package's decryption writes";
    }
    // Judges the declared size before a file is opened; copyEntry then holds the entry to that
    // size and counts the bytes really read.
    std::string problem = budget.checkRoom(destination, stat.size);
    if (!problem.empty()) return "entry " + quoted(name) + " is refused: " + problem;

    ExtractedFile target;
    problem = target.open(destination, name);
    if (!problem.empty()) return "entry " + quoted(name) + " cannot be written: " + problem;
    problem = copyEntry(entry, name, stat.size, target, budget);
    if (!problem.empty()) return problem;
    // Reached only after copyEntry found exactly the declared bytes and a clean end; the earlier
    // returns leave the target without keep().
    if (!target.keep())
        return "entry " + quoted(name) + " cannot be written: " + std::strerror(errno);
    return std::string();
}

// A package holds plain files only: a folder entry, or one whose Unix mode
// makes it a link or a device, is refused by what it is, not by its name.
std::string entryKindProblem(zip_t* zip, zip_uint64_t index, const std::string& name) {
    if (!name.empty() && name.back() == '/')
        return "entry " + quoted(name) + " is a folder; a package holds files only";
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The upper attribute bits hold a Unix mode only when the entry was made on Unix. For other
    // systems, or when the attributes cannot be read, the trailing slash above is the only kind
    // test.
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return std::string();
    // The mode sits in the upper 16 bits: attributes 0xA1FF0000 give octal 120777, which the mask
    // reduces to 120000, a symbolic link.
    const mode_t type = static_cast<mode_t>(attributes >> 16) & S_IFMT;
    // Type 0 means that the mode carries no file type, only permissions at most; such an entry
    // counts as a plain file.
    if (type == 0 || type == S_IFREG) return std::string();
    if (type == S_IFLNK)
        return "entry " + quoted(name) + " is a symbolic link; a package holds files only";
    if (type == S_IFDIR)
        return "entry " + quoted(name) + " is a folder; a package holds files only";
    return "entry " + quoted(name) + " is a special file; a package holds files only";
}

std::string extractEntries(zip_t* zip, const std::string& destination, ExtractionBudget& budget) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, 0, &stat) != 0) continue;
        // A null name becomes empty so that the messages can be built; writeEntry refuses the
        // entry afterwards.
        const std::string name = stat.name != nullptr ? stat.name : "";
        std::string problem = entryKindProblem(zip, index, name);
        if (!problem.empty()) return problem;
        // Owned inside the loop body, so each entry is closed before the next one opens and before
        // the caller discards the archive.
        OpenEntry entry(zip_fopen_index(zip, index, 0));
        // With no entry handle to ask, the reason comes from the archive.
        if (entry == nullptr)
            return "entry " + quoted(name) + " cannot be opened: " + zip_strerror(zip);
        problem = writeEntry(entry.get(), stat, destination, budget);
        if (!problem.empty()) return problem;
    }
    return std::string();
}

// Turns the bare code from zip_open into text. The text is copied into a string first because
// zip_error_fini releases what the error object holds.
std::string openFailure(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Opens archive; null with problem set when it is missing, empty or no zip.
OpenArchive openArchive(const std::string& archive, std::string& problem) {
    struct stat info;
    if (::stat(archive.c_str(), &info) != 0) {
        problem = std::string("the file cannot be read: ") + std::strerror(errno);
        return nullptr;
    }
    if (info.st_size == 0) {
        problem = "the file is empty";
        return nullptr;
    }
    int code = 0;
    OpenArchive zip(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (zip == nullptr) problem = "the file is not a zip archive (" + openFailure(code) + ")";
    return zip;
}

}  // namespace

bool leavesDestination(const std::string& name) {
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    // Compares whole components: "a/../b" is caught, while "..a/b" passes. With <=, a name ending
    // in "/" gets one last empty component, which is harmless.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

Extraction extractArchive(const std::string& archive, const std::string& destination,
                          ExtractionBudget& budget) {
    Extraction extraction;
    OpenArchive zip = openArchive(archive, extraction.problem);
    if (zip == nullptr) return extraction;
    // Set before extraction, so a caller can tell an unreadable archive from one whose entries
    // failed.
    extraction.opened = true;
    extraction.problem = extractEntries(zip.get(), destination, budget);
    return extraction;
}

bool unzip(const boost::filesystem::path& archive, const boost::filesystem::path& destination) {
    const std::string path = archive.string();
    struct stat info;
    // The size is needed for the limit below, and a missing file has to return false here, because
    // a failed open further down returns true.
    if (::stat(path.c_str(), &info) != 0) return false;
    std::string problem;
    OpenArchive zip = openArchive(path, problem);
    if (zip == nullptr) return true;  // not an archive libzip can read: no entries
    std::uint64_t limit = 0;
    if (!extractionLimit(static_cast<std::uint64_t>(info.st_size), limit).empty()) return false;
    // Lives for this call only, so names claimed here do not carry over to another archive.
    ExtractionBudget budget(limit);
    return extractEntries(zip.get(), destination.string(), budget).empty();
}

bool decompress(zip_file* entry, struct zip_stat* stat, const std::string& destination) {
    if (entry == nullptr) return false;
    // Takes ownership before stat is checked, so the entry is closed on every later return.
    OpenEntry owned(entry);
    if (stat == nullptr) return false;
    std::uint64_t limit = 0;
    // The archive's size is not known here, so the limit is the one given for size 0.
    if (!extractionLimit(0, limit).empty()) return false;
    ExtractionBudget budget(limit);
    return writeEntry(entry, *stat, destination, budget).empty();
}

}  // namespace zip_util
