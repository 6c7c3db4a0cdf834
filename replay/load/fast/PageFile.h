#pragma once
// The recording's file read directly, page by page, by one thread: the
// tables' b-trees are walked without SQLite's virtual machine (PageScan.h),
// which spends several times the work of reading the bytes on every row.
// Only a file whose pages are all in the file itself is read this way: not
// one with a write-ahead log or a journal beside it, whose newest pages
// lie there. A SQLite connection on the same file holds a read
// transaction meanwhile, so that nothing writes the file while it is read.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvreplay::fastload {

// A page that cannot be read, or bytes that do not make the b-tree SQLite
// writes: the rows are then read by SQLite, which says what is wrong.
class PageFault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the file's header says of its pages.
struct PageGeometry {
    std::uint32_t pageSize = 0;
    std::uint32_t usableSize = 0;  // the page less the bytes reserved at its end
    std::uint32_t pageCount = 0;
};

// The geometry of the file at `path` when its pages can be read directly;
// PageFault naming why not otherwise.
PageGeometry readGeometry(const std::string& path);

class PageFile {
  public:
    // Throws PageFault when the file cannot be opened.
    PageFile(const std::string& path, const PageGeometry& geometry);
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const PageGeometry& geometry() const { return shape; }
    // The bytes of page `number` (from 1), valid until the next call. The
    // pages after it are read along while that pays: a table written alone
    // has its leaves one after the other in the file, but tables written
    // row by row side by side share the file's stretches, and then reading
    // along fetches mostly pages of other tables. Throws PageFault past the
    // file.
    const unsigned char* page(std::uint32_t number);
    // Reads up to `count` pages from page `first` on (fewer at the end of
    // the file) into `into`, leaving the pages `page` gave valid: for
    // overflow pages, read while a leaf is walked. The pages read.
    std::uint32_t readPages(std::uint32_t first, std::uint32_t count, unsigned char* into);

  private:
    static constexpr std::uint32_t kMostPagesPerRead = 32;
    // Once a read along has been used this little, the next reads take fewer pages.
    void adjustReadAlong();

    int descriptor = -1;
    PageGeometry shape;
    std::vector<unsigned char> window;  // pages [windowFirst, windowFirst + windowPages)
    std::uint32_t windowFirst = 0;
    std::uint32_t windowPages = 0;
    std::uint32_t pagesPerRead = kMostPagesPerRead;
    std::uint32_t pagesUsed = 0;  // distinct pages of the window asked for, counted going up
    std::uint32_t lastAsked = 0;
};

}  // namespace orvreplay::fastload
