/*
 * Delivers the rows of VARIABLE_VALUE one at a time, either from a scan stepped on the caller's
 * thread or from a reader thread working ahead. With the thread, a fixed set of chunks circulates:
 * the reader takes a free one, packs rows into it and queues it, and next() walks the oldest
 * queued chunk and gives it back when it needs another. The two lists, the stop flag and the
 * failure are shared under one mutex, with one condition variable for both sides. Rows are packed
 * and read without the lock, because a chunk belongs to one side at a time.
 */
#include "replay/load/fast/ValueStream.h"

#include <sqlite3.h>

#include "replay/load/LoadMeter.h"
#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/ReadOnlyDatabase.h"
#include "replay/load/fast/RowFeed.h"

namespace orvreplay::fastload {

namespace {

const char* const kValueScan = "SELECT ID, TYPE, VALUEASSTRING FROM VARIABLE_VALUE NOT INDEXED";
// The same columns fed row by row (RowFeed.h), for the reader thread.
const char* const kValueFeed =
    "SELECT NULL FROM VARIABLE_VALUE NOT INDEXED WHERE qx_feed(ID, TYPE, VALUEASSTRING)";

// How far the reader runs ahead: chunks of rows, handed over when full or
// when their texts grow large.
constexpr std::size_t kChunks = 8;
constexpr std::size_t kRowsPerChunk = 4096;
constexpr std::size_t kBytesPerChunk = std::size_t{1} << 20;

}  // namespace

ValueStream::ValueStream(const std::string& path) {
    for (std::size_t i = 0; i < kChunks; ++i) {
        chunks.push_back(std::make_unique<Chunk>());
        chunks.back()->entries.reserve(kRowsPerChunk);
        free.push_back(chunks.back().get());
    }
    // Asked for here, on the caller's thread; inside the lambda the question would be about the
    // reader's thread. The path is captured by value, as the thread can outlive the caller's
    // string.
    LoadMeter* meter = LoadMeter::ofThisThread();
    reader = std::thread([this, path, meter] {
        const LoadMeter::CountOnThisThread counting(meter);
        read(path);
    });
}

ValueStream::ValueStream(sqlite3* database) : connection(database) {}

ValueStream::~ValueStream() {
    if (!reader.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so that the reader cannot miss it between testing its wait
        // condition and falling asleep. The reader looks at it in takeFree(), so it may still
        // finish the chunk in hand.
        stopped = true;
    }
    changed.notify_all();
    reader.join();
}

void ValueStream::read(const std::string& path) {
    Chunk* chunk = nullptr;
    try {
        ReadOnlyDatabase database(path);
        RowFeed feed(database.get(), kValueFeed, "VARIABLE_VALUE");
        const bool whole = feed.forEach([&](sqlite3_value* const* row) {
            if (chunk == nullptr && (chunk = takeFree()) == nullptr) return false;  // stopped
            fill(*chunk, row);
            if (chunk->entries.size() == kRowsPerChunk || chunk->bytes.size() >= kBytesPerChunk) {
                chunk->last = false;
                handOver(chunk);
                chunk = nullptr;
            }
            return true;
        });
        if (!whole) return;
        // The table ends here: in the chunk being filled, or in an empty one.
        if (chunk == nullptr && (chunk = takeFree()) == nullptr) return;
        // With 8192 short rows, two full chunks have gone out and this third one is empty. It must
        // still be sent, since next() ends on a chunk marked last.
        chunk->last = true;
        handOver(chunk);
        chunk = nullptr;
    } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Rows of the half-filled chunk are dropped. The loader still gets the chunks queued
        // before, then this exception.
        failure = std::current_exception();
        if (chunk != nullptr) free.push_back(chunk);
    }
    changed.notify_all();
}

void ValueStream::fill(Chunk& chunk, sqlite3_value* const* row) {
    const std::string_view type = valueText(row[1]);
    const std::string_view text = valueText(row[2]);
    // The offset is taken before the appends, and is an offset because bytes may move as it grows.
    // With 10 bytes held, a type of 3 and a text of 2 give offset 10, and next() cuts the text at
    // 13.
    chunk.entries.push_back(Entry{joinKeyOf(row[0]), static_cast<std::uint32_t>(type.size()),
                                  static_cast<std::uint32_t>(text.size()), chunk.bytes.size()});
    chunk.bytes.append(type);
    chunk.bytes.append(text);
}

ValueStream::Chunk* ValueStream::takeFree() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return stopped || !free.empty(); });
    if (stopped) return nullptr;
    Chunk* chunk = free.back();
    free.pop_back();
    chunk->entries.clear();
    chunk->bytes.clear();
    return chunk;
}

void ValueStream::handOver(Chunk* chunk) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        filled.push_back(chunk);
    }
    changed.notify_all();
}

ValueStream::Chunk* ValueStream::takeFilled() {
    std::unique_lock<std::mutex> lock(mutex);
    // The spent chunk goes back only now, because the views handed out by next() point into its
    // bytes until the following call.
    if (current != nullptr) {
        free.push_back(current);
        current = nullptr;
        changed.notify_all();
    }
    changed.wait(lock, [this] { return !filled.empty() || failure; });
    if (filled.empty()) std::rethrow_exception(failure);
    Chunk* chunk = filled.front();
    filled.pop_front();
    return chunk;
}

bool ValueStream::nextOnThisThread(StreamedValue& row) {
    if (ended) return false;
    // Made at the first row, so that an unreadable table throws where the
    // reader thread's failure would.
    if (scan == nullptr)
        scan = std::make_unique<TableScan>(connection, kValueScan, "VARIABLE_VALUE");
    if (!scan->next()) {
        ended = true;
        return false;
    }
    row.id = joinKeyOf(scan->get(), 0);
    row.type = columnText(scan->get(), 1);
    row.text = columnText(scan->get(), 2);
    return true;
}

bool ValueStream::next(StreamedValue& row) {
    if (connection != nullptr) return nextOnThisThread(row);
    // A loop, not a single test: the chunk just taken can be the empty last one, which has to end
    // the stream instead of being read.
    while (current == nullptr || nextEntry == current->entries.size()) {
        if (ended) return false;
        if (current != nullptr && current->last) {
            ended = true;
            return false;
        }
        current = takeFilled();
        nextEntry = 0;
    }
    const Entry& entry = current->entries[nextEntry++];
    const std::string_view bytes(current->bytes);
    row.id = entry.id;
    row.type = bytes.substr(entry.offset, entry.typeLength);
    row.text = bytes.substr(entry.offset + entry.typeLength, entry.textLength);
    return true;
}

}  // namespace orvreplay::fastload
