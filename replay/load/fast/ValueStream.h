#pragma once
// VARIABLE_VALUE read by a thread of its own, on its own read-only
// connection, and handed to the change loader in storage order: the value
// table is as large as the entity table the loader scans meanwhile, so the
// two scans share the work. The reader runs ahead by a bounded number of
// rows (a few chunks, reused), so the memory it holds stays small whatever
// the size of the table. A small recording is read without the thread:
// the stream then steps its own scan on the loader's connection.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/TableScan.h"

namespace orvreplay::fastload {

// One VARIABLE_VALUE row: its ID as a join sees it, and its TYPE and
// VALUEASSTRING texts (SQL NULL reads as the empty text).
struct StreamedValue {
    JoinKey id;
    std::string_view type;
    std::string_view text;
};

class ValueStream {
  public:
    // Starts reading the table of the recording at `path`. The rows read
    // count on the load meter of the calling thread, if any.
    explicit ValueStream(const std::string& path);
    // Reads the table on the calling thread, by a scan of `database` (which
    // the caller keeps open while the stream lives) stepped at each row.
    explicit ValueStream(sqlite3* database);
    // Stops the reader wherever it is.
    ~ValueStream();
    ValueStream(const ValueStream&) = delete;
    ValueStream& operator=(const ValueStream&) = delete;

    // The next row, in rowid order; false at the end of the table. The
    // texts stay valid until the next call. Rethrows what stopped the
    // reader (UnhandledShape when the table cannot be read).
    bool next(StreamedValue& row);

  private:
    bool nextOnThisThread(StreamedValue& row);

    struct Entry {
        JoinKey id;
        std::uint32_t typeLength;
        std::uint32_t textLength;
        std::size_t offset;  // of the type, the text right after it
    };
    struct Chunk {
        std::vector<Entry> entries;
        std::string bytes;
        bool last = false;  // the table ends after it
    };

    void read(const std::string& path);
    void fill(Chunk& chunk, sqlite3_value* const* row);
    // Reader side: a free chunk, emptied (null once stopped), then the chunk handed over.
    Chunk* takeFree();
    void handOver(Chunk* chunk);
    // Loader side: the next filled chunk, the spent one given back.
    Chunk* takeFilled();

    std::vector<std::unique_ptr<Chunk>> chunks;
    // Guarded by mutex: chunks free for the reader, chunks filled for the
    // loader, in order; whether the loader stopped; what stopped the reader.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Chunk*> free;
    std::deque<Chunk*> filled;
    bool stopped = false;
    std::exception_ptr failure;
    // Loader side only.
    Chunk* current = nullptr;
    std::size_t nextEntry = 0;
    bool ended = false;
    // Without a reader thread: the connection, and its scan once the first row is asked.
    sqlite3* connection = nullptr;
    std::unique_ptr<TableScan> scan;
    std::thread reader;  // last: starts once the fields above exist
};

}  // namespace orvreplay::fastload
