#pragma once
// A run of a table's rows read from its b-tree pages (PageFile.h): the
// cells of its leaves in rowid order, each record's fields decoded as
// SQLite stores them (TableLayout.h says which fields), handed to the
// visitor as a PageRow. A value the layout does not accept, or bytes that do
// not make a b-tree, stop the scan with PageFault: the run is then read by
// SQLite instead (RunScan.h).

#include <cstdint>
#include <string_view>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/PageFile.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/TableLayout.h"

namespace orvreplay::fastload {

// One field of a record, as SQLite stores it.
struct PageField {
    int type = SQLITE_NULL;  // SQLITE_NULL, SQLITE_INTEGER or SQLITE_TEXT once accepted
    std::int64_t integer = 0;
    const char* bytes = nullptr;  // null for a long text left unread
    std::uint32_t size = 0;
};

// A text column that accepts long texts (Accepts::LongText) leaves the bytes
// of one this long unread when they spill to overflow pages.
constexpr std::uint32_t kLeastUnreadTextBytes = 2048;

// The columns of a row read from the pages, read as the sqlite3_value_*
// calls read the same values (the layout lets through only NULL, integers
// and texts, whose reading involves no conversion).
class PageRow {
  public:
    explicit PageRow(const PageField* fields) : fields(fields) {}
    int type(int column) const { return fields[column].type; }
    std::int64_t integer64(int column) const { return fields[column].integer; }
    int integer(int column) const { return static_cast<int>(fields[column].integer); }
    JoinKey key(int column) const {
        return fields[column].type == SQLITE_INTEGER
                   ? JoinKey{JoinKey::Integer, fields[column].integer}
                   : JoinKey{JoinKey::Null, 0};
    }
    std::string_view text(int column) const {
        return fields[column].type == SQLITE_TEXT && fields[column].bytes != nullptr
                   ? std::string_view(fields[column].bytes, fields[column].size)
                   : std::string_view();
    }
    // A text's length in bytes, and whether its bytes were read (text gives them then).
    std::size_t textLength(int column) const {
        return fields[column].type == SQLITE_TEXT ? fields[column].size : 0;
    }
    bool textRead(int column) const {
        return fields[column].type != SQLITE_TEXT || fields[column].bytes != nullptr;
    }
    SortValue sortValue(int column) const {
        SortValue value;
        if (fields[column].type == SQLITE_INTEGER) {
            value.kind = SortValue::Number;
            value.integer = fields[column].integer;
        }
        return value;
    }

  private:
    const PageField* fields;
};

class PageScan {
  public:
    PageScan(PageFile& file, const TableLayout& layout);

    // Hands each row of the run (rowid order) to visit(const PageRow&)
    // until it returns false; false then. The rows count on the load meter
    // of this thread as RowFeed's do. Throws PageFault as said above.
    template <typename Visit>
    bool forEach(const RowRange& run, Visit&& visit) {
        Visitor visitor{&visit, [](void* self, const PageRow& row) {
                            return (*static_cast<std::remove_reference_t<Visit>*>(self))(row);
                        }};
        return walk(run, visitor);
    }

  private:
    struct Visitor {
        void* self;
        bool (*call)(void* self, const PageRow& row);
    };
    // An interior page on the way down, and the child taken last.
    struct Level {
        std::uint32_t number = 0;
        std::vector<unsigned char> page;
        std::uint32_t cells = 0;
        std::uint32_t child = 0;  // index of the child taken; cells = the right-most
    };

    bool walk(const RowRange& run, Visitor& visitor);
    // Goes down from `page` to the leaf that holds `rowid` or the first
    // rowid after it, pushing the interior pages on the way.
    std::uint32_t descend(std::uint32_t page, std::int64_t rowid);
    // The next leaf after the current one, or 0 when none.
    std::uint32_t nextLeaf();
    // The rows of one leaf within the run; false once a row is past the
    // run or the visitor stopped (`stopped` says which).
    bool readLeaf(const unsigned char* page, std::uint32_t number, const RowRange& run,
                  Visitor& visitor, bool& stopped);
    // Decodes the fields of a record the layout reads from the first
    // `available` of its `size` bytes; false when a field it must read lies
    // beyond them.
    bool decode(const unsigned char* payload, std::uint32_t available, std::uint32_t size,
                std::int64_t rowid);
    // The two halves of decode: every field of the record, then the
    // columns the layout takes from them.
    bool readFields(const unsigned char* payload, std::uint32_t available, std::uint32_t size);
    bool takeColumns(std::int64_t rowid);
    // The whole payload of a cell that spills to overflow pages.
    const unsigned char* gather(const unsigned char* local, std::uint32_t localSize,
                                std::uint32_t overflow, std::uint32_t size);
    void count(std::int64_t rowid);

    PageFile& file;
    const TableLayout& layout;
    std::vector<Level> levels;  // the first `depth` are the way down to the leaf
    std::size_t depth = 0;
    std::vector<unsigned char> spilled;   // a payload gathered from overflow pages
    std::vector<unsigned char> overflow;  // one overflow page
    std::vector<PageField> fields;        // of the columns, for the visitor
    std::vector<PageField> recordFields;  // of the record, by field
    std::uint64_t pagesVisited = 0;
    // The load meter, counted as ScanStatement counts it.
    LoadMeter* const meter;
    RowRange counted{1, 0};
    std::uint64_t passed = 0;
    std::uint64_t uncounted = 0;
};

}  // namespace orvreplay::fastload
