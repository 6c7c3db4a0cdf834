#include "replay/load/fast/PageScan.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orvreplay::fastload {

namespace {

constexpr unsigned char kInteriorTable = 0x05;
constexpr unsigned char kLeafTable = 0x0d;
// Deeper than any b-tree of a file SQLite can write: a loop of pages.
constexpr std::size_t kDeepest = 40;
// Overflow pages read at once, at most.
constexpr std::uint32_t kOverflowPagesPerRead = 16;
// A number whose bytes lie past the local part of a record (never in a
// record SQLite writes, whose header and numbers come first).
constexpr int kUnreadNumber = -1;

[[noreturn]] void fault(const char* what) { throw PageFault(what); }

std::uint32_t be16(const unsigned char* at) { return std::uint32_t{at[0]} << 8 | at[1]; }
std::uint32_t be32(const unsigned char* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// SQLite's variable-length integer: 7 bits a byte, the ninth byte all 8.
std::uint64_t varint(const unsigned char*& at, const unsigned char* end) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        if (at >= end) fault("a number runs past its page");
        const unsigned char byte = *at++;
        value = value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0) return value;
    }
    if (at >= end) fault("a number runs past its page");
    return value << 8 | *at++;
}

// The first byte of a page's header: page 1 holds the file's header first.
std::size_t headerOf(std::uint32_t page) { return page == 1 ? 100 : 0; }

// The cells of a page: their count and where their pointers start, checked
// against the page's usable bytes.
struct Cells {
    std::uint32_t count;
    const unsigned char* pointers;
};
Cells cellsOf(const unsigned char* page, std::uint32_t number, std::uint32_t usable,
              bool interior) {
    const std::size_t header = headerOf(number);
    const std::uint32_t count = be16(page + header + 3);
    const std::size_t first = header + (interior ? 12 : 8);
    if (first + std::size_t{count} * 2 > usable) fault("a page holds more cells than it can");
    return Cells{count, page + first};
}

// The start of cell `i`, within the usable bytes.
const unsigned char* cellAt(const unsigned char* page, const Cells& cells, std::uint32_t i,
                            std::uint32_t usable) {
    const std::uint32_t offset = be16(cells.pointers + std::size_t{i} * 2);
    if (offset >= usable || page + offset < cells.pointers + std::size_t{cells.count} * 2)
        fault("a cell lies outside its page");
    return page + offset;
}

// The kind of value a record's serial type stands for, into `field`, and
// the bytes it takes.
std::uint64_t typeOf(std::uint64_t serial, PageField& field) {
    if (serial >= 12) {
        field.type = (serial & 1) != 0 ? SQLITE_TEXT : SQLITE_BLOB;
        return (serial - 12) / 2;
    }
    if (serial == 7) {
        field.type = SQLITE_FLOAT;
        return 8;
    }
    if (serial >= 1 && serial <= 6) {
        static constexpr int kBytes[] = {0, 1, 2, 3, 4, 6, 8};
        field.type = SQLITE_INTEGER;
        return static_cast<std::uint64_t>(kBytes[serial]);
    }
    if (serial == 8 || serial == 9) {
        field.type = SQLITE_INTEGER;
        field.integer = serial == 8 ? 0 : 1;
        return 0;
    }
    if (serial != 0) fault("a record holds a reserved kind of value");
    return 0;
}

std::int64_t signedOf(const unsigned char* at, int bytes) {
    std::uint64_t value = (at[0] & 0x80) != 0 ? ~std::uint64_t{0} : 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return static_cast<std::int64_t>(value);
}

}  // namespace

PageScan::PageScan(PageFile& file, const TableLayout& layout)
    : file(file),
      layout(layout),
      fields(layout.fields.size()),
      recordFields(static_cast<std::size_t>(layout.mostFields)),
      meter(LoadMeter::ofThisThread()) {}

bool PageScan::walk(const RowRange& run, Visitor& visitor) {
    if (run.empty()) return true;
    depth = 0;
    counted = run;
    passed = 0;
    uncounted = 0;
    pagesVisited = 0;
    bool stopped = false;
    for (std::uint32_t page = descend(layout.rootPage, run.first); page != 0; page = nextLeaf()) {
        if (!readLeaf(file.page(page), page, run, visitor, stopped)) break;
    }
    if (stopped) return false;
    if (meter != nullptr) {
        if (run.span() > passed) meter->advance(run.span() - passed);
        // Short runs reach no count on the way: each end is a place to stop too.
        meter->stopIfCancelled();
    }
    passed = run.span();
    return true;
}

std::uint32_t PageScan::descend(std::uint32_t page, std::int64_t rowid) {
    const std::uint32_t usable = file.geometry().usableSize;
    for (;;) {
        if (++pagesVisited > std::uint64_t{file.geometry().pageCount} + 1)
            fault("the table's pages make a loop");
        const unsigned char* bytes = file.page(page);
        const unsigned char type = bytes[headerOf(page)];
        if (type == kLeafTable) return page;
        if (type != kInteriorTable || depth >= kDeepest) fault("a page is not of the table");
        const Cells cells = cellsOf(bytes, page, usable, true);
        // The first cell whose key (the largest rowid on its left) is rowid or more.
        std::uint32_t low = 0;
        std::uint32_t high = cells.count;
        while (low < high) {
            const std::uint32_t middle = (low + high) / 2;
            const unsigned char* at = cellAt(bytes, cells, middle, usable) + 4;
            const auto key = static_cast<std::int64_t>(varint(at, bytes + usable));
            if (key < rowid) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        level.number = page;
        level.page.assign(bytes, bytes + file.geometry().pageSize);
        level.cells = cells.count;
        level.child = low;
        page = low < cells.count ? be32(cellAt(bytes, cells, low, usable))
                                 : be32(bytes + headerOf(page) + 8);
    }
}

std::uint32_t PageScan::nextLeaf() {
    const std::uint32_t usable = file.geometry().usableSize;
    while (depth > 0) {
        Level& top = levels[depth - 1];
        if (top.child < top.cells) {
            ++top.child;
            const unsigned char* bytes = top.page.data();
            const Cells cells = cellsOf(bytes, top.number, usable, true);
            const std::uint32_t child = top.child < top.cells
                                            ? be32(cellAt(bytes, cells, top.child, usable))
                                            : be32(bytes + headerOf(top.number) + 8);
            return descend(child, std::numeric_limits<std::int64_t>::min());
        }
        --depth;
    }
    return 0;
}

bool PageScan::readLeaf(const unsigned char* page, std::uint32_t number, const RowRange& run,
                        Visitor& visitor, bool& stopped) {
    const std::uint32_t usable = file.geometry().usableSize;
    const Cells cells = cellsOf(page, number, usable, false);
    const unsigned char* const end = page + usable;
    // The largest payload kept on a leaf, and the least kept when it spills.
    const std::uint32_t most = usable - 35;
    const std::uint32_t least = (usable - 12) * 32 / 255 - 23;
    for (std::uint32_t i = 0; i < cells.count; ++i) {
        const unsigned char* at = cellAt(page, cells, i, usable);
        const std::uint64_t size = varint(at, end);
        const auto rowid = static_cast<std::int64_t>(varint(at, end));
        if (rowid < run.first) continue;
        if (rowid > run.last) return false;
        if (size > std::uint64_t{file.geometry().pageCount} * usable) fault("a record is too long");
        const auto payload = static_cast<std::uint32_t>(size);
        std::uint32_t local = payload;
        if (payload > most) {
            const std::uint32_t spread = least + (payload - least) % (usable - 4);
            local = spread <= most ? spread : least;
        }
        if (at + local + (local < payload ? 4 : 0) > end) fault("a record runs past its page");
        // A record that spills is gathered from its overflow pages only when
        // a field read lies there.
        if (!decode(at, local, payload, rowid)) {
            const unsigned char* record = gather(at, local, be32(at + local), payload);
            decode(record, payload, payload, rowid);
        }
        if (!visitor.call(visitor.self, PageRow(fields.data()))) {
            stopped = true;
            return false;
        }
        count(rowid);
    }
    return true;
}

const unsigned char* PageScan::gather(const unsigned char* local, std::uint32_t localSize,
                                      std::uint32_t next, std::uint32_t size) {
    const std::uint32_t usable = file.geometry().usableSize;
    const std::uint32_t pageSize = file.geometry().pageSize;
    spilled.resize(size);
    std::memcpy(spilled.data(), local, localSize);
    overflow.resize(std::size_t{kOverflowPagesPerRead} * pageSize);
    std::uint32_t filled = localSize;
    std::uint64_t pages = 0;
    while (filled < size) {
        if (next == 0) fault("an overflow chain is broken");
        // A chain mostly runs through pages that follow each other: they are
        // read at once, as far as it goes on that way.
        const std::uint32_t wanted = (size - filled + usable - 5) / (usable - 4);
        const std::uint32_t first = next;
        const std::uint32_t read =
            file.readPages(first, std::min(wanted, kOverflowPagesPerRead), overflow.data());
        for (std::uint32_t i = 0; i < read && filled < size && next == first + i; ++i) {
            if (++pages > file.geometry().pageCount) fault("an overflow chain is broken");
            const unsigned char* page = overflow.data() + std::size_t{i} * pageSize;
            const std::uint32_t take = std::min(size - filled, usable - 4);
            std::memcpy(spilled.data() + filled, page + 4, take);
            filled += take;
            next = be32(page);
        }
    }
    return spilled.data();
}

bool PageScan::decode(const unsigned char* payload, std::uint32_t available, std::uint32_t size,
                      std::int64_t rowid) {
    return readFields(payload, available, size) && takeColumns(rowid);
}

bool PageScan::readFields(const unsigned char* payload, std::uint32_t available,
                          std::uint32_t size) {
    const unsigned char* const end = payload + available;
    const unsigned char* types = payload;
    const std::uint64_t headerSize = varint(types, end);
    if (headerSize > available) {
        if (available == size) fault("a record's header is broken");
        return false;
    }
    const unsigned char* const typesEnd = payload + headerSize;
    std::uint64_t offset = headerSize;  // of the next field's value in the record
    for (PageField& field : recordFields) {
        field = PageField();
        // A record written before the column was added: NULL (the layout
        // lets through no column with a default).
        if (types >= typesEnd) continue;
        const std::uint64_t length = typeOf(varint(types, typesEnd), field);
        if (length > size - std::min<std::uint64_t>(offset, size))
            fault("a record's value runs past it");
        field.size = static_cast<std::uint32_t>(length);
        if (offset + length <= available) {
            const unsigned char* value = payload + offset;
            if (field.type == SQLITE_INTEGER && length > 0)
                field.integer = signedOf(value, static_cast<int>(length));
            field.bytes = reinterpret_cast<const char*>(value);
        } else if (field.type == SQLITE_INTEGER || field.type == SQLITE_FLOAT) {
            // A number lies past the local bytes: the record is gathered.
            field.type = kUnreadNumber;
        }
        offset += length;
    }
    return true;
}

bool PageScan::takeColumns(std::int64_t rowid) {
    for (std::size_t column = 0; column < fields.size(); ++column) {
        const int from = layout.fields[column];
        PageField& field = fields[column];
        if (from == TableLayout::kRowid) {
            field = PageField{SQLITE_INTEGER, rowid, nullptr, 0};
            continue;
        }
        field = recordFields[static_cast<std::size_t>(from)];
        if (field.type == kUnreadNumber) return false;
        const Accepts accepts = layout.accepts[column];
        const bool text = field.type == SQLITE_TEXT;
        const bool accepted = field.type == SQLITE_NULL || accepts == Accepts::Any ||
                              (accepts == Accepts::Integer && field.type == SQLITE_INTEGER) ||
                              (text && (accepts == Accepts::Text || accepts == Accepts::LongText));
        if (!accepted) fault("a value of a kind SQLite converts as it reads it");
        // Bytes past the local part: left unread for a long text that may
        // be, else the record is gathered.
        const bool unread =
            (text || field.type == SQLITE_BLOB) && field.bytes == nullptr && field.size > 0;
        if (unread && (accepts != Accepts::LongText || field.size < kLeastUnreadTextBytes))
            return false;
    }
    return true;
}

void PageScan::count(std::int64_t rowid) {
    if (meter == nullptr || ++uncounted < 4096) return;
    uncounted = 0;
    const std::uint64_t reached = std::min(RowRange{counted.first, rowid}.span(), counted.span());
    if (reached > passed) {
        meter->advance(reached - passed);
        passed = reached;
    }
    meter->stopIfCancelled();
}

}  // namespace orvreplay::fastload
