#pragma once
// The cache folder of index files: where it is, made 0700 when missing;
// opening an index (its time of last use set), building one under a
// temporary name and a lock file, renamed when whole; and keeping the
// folder under its size limit, the least recently used files going first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvreplay::index {

constexpr std::uint64_t kDefaultCacheLimit = std::uint64_t{20} << 30;
constexpr std::uint64_t kDefaultBoundedFrom = std::uint64_t{1} << 30;

// How a session uses index files.
struct IndexSettings {
    bool enabled = true;
    // Replay from the index on the first open too, once it is written (the
    // test suite runs so, to replay every session from an index).
    bool always = false;
    std::uint64_t cacheLimit = kDefaultCacheLimit;
    std::string folder;  // empty: $XDG_CACHE_HOME/qxreplay, else ~/.cache/qxreplay
    // A recording of at least this many bytes is loaded, the first time,
    // with its large arrays in a file of the cache folder (SpillArea.h),
    // and the session replays from the index written from them: its memory
    // then stays bounded whatever the run's length. Below it the load is
    // held in memory, which is faster for a short run.
    std::uint64_t boundedFrom = kDefaultBoundedFrom;
    // The arrays of such a load that go to the file: those of at least so
    // many bytes (the tests lower both to run every load so).
    std::size_t spillBlockBytes = std::size_t{1} << 20;
};

// The settings the environment asks for: QX_REPLAY_INDEX ("off", "on",
// "always"), QX_REPLAY_INDEX_LIMIT (bytes), QX_REPLAY_BOUNDED_FROM (the
// recording's bytes from which a first load keeps its arrays in a file) and
// QX_REPLAY_BOUNDED_BLOCK (the least array that goes there); a value that
// does not parse is ignored with a log line.
IndexSettings indexSettingsFromEnvironment();

// The folder the settings name ($XDG_CACHE_HOME/qxreplay/, else
// $HOME/.cache/qxreplay/); empty when neither is set.
std::string cacheFolderOf(const IndexSettings& settings);

class IndexCache {
  public:
    // The folder, made (0700, parents too) when missing; none, with why,
    // when it is not a folder of this user's.
    static std::optional<IndexCache> open(const std::string& folder, std::string& why);

    const std::string& folder() const { return path; }
    std::string pathOf(const std::string& name) const { return path + "/" + name; }

    // An index file opened for reading, its time of last use set; -1 when
    // there is none.
    int openIndex(const std::string& name) const;
    // Removes an index that failed its checks, so that it is made again.
    void remove(const std::string& name) const;

    // The writing of one index: a temporary file in the folder (0600) under
    // the index's lock; commit() renames it into place, and dropping it
    // before removes the temporary file.
    class Build {
      public:
        ~Build();
        Build(const Build&) = delete;
        Build& operator=(const Build&) = delete;
        int fd() const { return file; }
        // Renames the whole file into place; false (with why) when it cannot.
        bool commit(std::string& why);

      private:
        friend class IndexCache;
        Build() = default;
        std::string temporary;
        std::string final;
        int file = -1;
        int lock = -1;
        bool committed = false;
    };
    // Starts the writing of an index of `bytes` bytes; none, with why, when
    // another process writes it now, the folder cannot be written or the
    // disk lacks the room.
    std::unique_ptr<Build> startBuild(const std::string& name, std::uint64_t bytes,
                                      std::string& why) const;

    // Removes the least recently used index files until the folder holds at
    // most `limit` bytes of them, never `keep`; and temporary files left by
    // a process that ended while writing.
    void evict(std::uint64_t limit, const std::string& keep) const;

  private:
    explicit IndexCache(std::string path) : path(std::move(path)) {}
    std::string path;
};

}  // namespace orvreplay::index
