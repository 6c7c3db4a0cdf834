/*
 * Reads a SQLite database file directly by page number. The header is first checked and turned
 * into a geometry, which bounds every later read. Single pages are served from a window of
 * consecutive pages, whose length grows or shrinks with how much of the previous window was used.
 * Batches of pages go straight to the caller's buffer and leave that window alone. Whatever cannot
 * be read this way ends in a PageFault.
 */
#include "replay/load/fast/PageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/PositionedIo.h"

namespace orvreplay::fastload {

namespace {

// Compared with its terminating zero, which is the sixteenth byte of the file's signature.
constexpr char kMagic[] = "SQLite format 3";
constexpr std::size_t kHeaderBytes = 100;

std::uint32_t bigEndian(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

// Whether a file beside the recording holds bytes (a log or a journal).
bool holdsBytes(const std::string& path) {
    struct stat found {};
    return ::stat(path.c_str(), &found) == 0 && found.st_size > 0;
}

}  // namespace

PageGeometry readGeometry(const std::string& path) {
    if (holdsBytes(path + "-wal")) throw PageFault("the recording has a write-ahead log");
    if (holdsBytes(path + "-journal")) throw PageFault("the recording has a journal");
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw PageFault("the recording cannot be opened");
    unsigned char header[kHeaderBytes];
    struct stat file {};
    // The outcome is kept in a flag so that the descriptor is closed before anything throws.
    const bool read =
        readFully(descriptor, header, sizeof header, 0) && ::fstat(descriptor, &file) == 0;
    ::close(descriptor);
    if (!read || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        throw PageFault("the recording's header cannot be read");
    PageGeometry geometry;
    const std::uint32_t size = bigEndian(header + 16, 2);
    // 65536 does not fit the two-byte field, so the format stores it as 1.
    geometry.pageSize = size == 1 ? 65536 : size;
    // A power of two shares no bit with the number below it: 4096 passes, 3000 does not.
    if (geometry.pageSize < 512 || (geometry.pageSize & (geometry.pageSize - 1)) != 0)
        throw PageFault("the recording's page size is not one SQLite writes");
    if (header[19] > 2) throw PageFault("the recording's file format is newer than this reader");
    const std::uint32_t reserved = header[20];
    // With 512-byte pages, 31 reserved bytes pass and 32 do not; the subtraction cannot wrap, as
    // pageSize is at least 512 here.
    if (reserved >= geometry.pageSize - 480)
        throw PageFault("the recording reserves too much of each page");
    geometry.usableSize = geometry.pageSize - reserved;
    const auto inFile = static_cast<std::uint64_t>(file.st_size) / geometry.pageSize;
    // The header's count holds when the change counter it was written with is current.
    const std::uint32_t counted = bigEndian(header + 28, 4);
    const bool current = counted != 0 && bigEndian(header + 24, 4) == bigEndian(header + 92, 4);
    // The smaller count wins: a header counting 10 pages in a file holding 8 gives 8, so no page
    // past the end is asked for.
    const std::uint64_t pages = current ? std::min<std::uint64_t>(counted, inFile) : inFile;
    geometry.pageCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, 0xffffffffU));
    return geometry;
}

PageFile::PageFile(const std::string& path, const PageGeometry& geometry) : shape(geometry) {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw PageFault("the recording cannot be opened");
    // Sized once for the longest read, so `page` never has to reallocate it.
    window.resize(std::size_t{kMostPagesPerRead} * shape.pageSize);
}

PageFile::~PageFile() {
    if (descriptor >= 0) ::close(descriptor);
}

void PageFile::adjustReadAlong() {
    if (windowPages < 2) {
        // One page at a time: try reading along again now and then.
        pagesPerRead = std::min(kMostPagesPerRead, pagesPerRead + 1);
        return;
    }
    // Of 32 pages read, 8 or fewer used halves the next read to 16, 16 or more keeps it at the
    // maximum, and anything between changes nothing.
    if (pagesUsed * 4 <= windowPages) pagesPerRead = std::max(1U, pagesPerRead / 2);
    if (pagesUsed * 2 >= windowPages) pagesPerRead = std::min(kMostPagesPerRead, pagesPerRead * 2);
}

const unsigned char* PageFile::page(std::uint32_t number) {
    if (number == 0 || number > shape.pageCount)
        throw PageFault("a page number lies past the file");
    if (number >= windowFirst && number - windowFirst < windowPages) {
        // Only a step upwards counts, so asking again for the same page does not make reading
        // along look useful.
        if (number > lastAsked) ++pagesUsed;
        lastAsked = number;
        return window.data() + std::size_t{number - windowFirst} * shape.pageSize;
    }
    // Must run before the counters below are reset, since it judges the window about to be
    // replaced.
    adjustReadAlong();
    pagesUsed = 1;
    lastAsked = number;
    // Near the end the read is cut short: page 90 of 100 leaves at most 11 pages.
    const std::uint32_t pages = std::min(pagesPerRead, shape.pageCount - number + 1);
    const off_t at = static_cast<off_t>(number - 1) * shape.pageSize;
    // The window is emptied first because a failed read may have overwritten part of it; a later
    // call then cannot take those bytes for a page.
    windowPages = 0;
    if (!readFully(descriptor, window.data(), std::size_t{pages} * shape.pageSize, at))
        throw PageFault("a page cannot be read");
    windowFirst = number;
    windowPages = pages;
    return window.data();
}

std::uint32_t PageFile::readPages(std::uint32_t first, std::uint32_t count, unsigned char* into) {
    if (first == 0 || first > shape.pageCount) throw PageFault("a page number lies past the file");
    // `into` needs room for this many pages, which may be fewer than `count`.
    const std::uint32_t pages = std::min(count, shape.pageCount - first + 1);
    if (!readFully(descriptor, into, std::size_t{pages} * shape.pageSize,
                   static_cast<off_t>(first - 1) * shape.pageSize))
        throw PageFault("a page cannot be read");
    return pages;
}

}  // namespace orvreplay::fastload
