/*
 * Connects a replay session with its index file: it opens a stored timeline, or writes one from a
 * timeline just loaded. prepare works out the identity, cache and file name that the other steps
 * need, and open gives null when the caller has to load the recording itself. For a large
 * recording boundedLoad comes before that load, and keep then takes the result and writes the
 * index, usually on a thread of its own. A failed write is logged and leaves the loaded timeline
 * in use.
 */
#include "replay/index/TimelineIndex.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "common/LogRecord.h"
#include "common/PositionedIo.h"
#include "replay/index/RecordingIdentity.h"
#include "replay/load/RecordedTexts.h"
#include "replay/load/RecordingLoad.h"

namespace orvreplay::index {

namespace {

// A read-only connection for the reference statements of a load.
class ReadOnlyConnection {
  public:
    explicit ReadOnlyConnection(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it must be closed.
            // The null set after it makes the destructor's close do nothing.
            sqlite3_close(database);
            database = nullptr;
        }
    }
    ~ReadOnlyConnection() { sqlite3_close(database); }
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;
    sqlite3* get() const { return database; }

  private:
    sqlite3* database = nullptr;
};

// The recording's long texts (DeferredText.h), opened on the first one
// asked for: most indexes hold none, and a recording without the value
// table (loaded by the statements) cannot open them at all.
class LazyRecordedTexts : public textutil::TextSource {
  public:
    LazyRecordedTexts(std::string path, std::shared_ptr<const void> holder)
        : path(std::move(path)), holder(std::move(holder)) {}
    std::string read(std::uint64_t place, std::uint32_t length, std::uint64_t hash) const override {
        // call_once lets several threads ask at the same time. The exception is caught inside, so
        // a failed opening counts as done: it is logged once, not tried again, and every read then
        // gives an empty text.
        std::call_once(opened, [this] {
            try {
                texts = std::make_unique<RecordedTexts>(path);
            } catch (const std::exception& e) {
                qxlog::error(std::string("the recording's long texts cannot be read: ") + e.what());
            }
        });
        return texts ? texts->read(place, length, hash) : std::string();
    }

  private:
    const std::string path;
    const std::shared_ptr<const void> holder;  // keeps the path naming the recording
    mutable std::once_flag opened;
    mutable std::unique_ptr<RecordedTexts> texts;  // set once, under opened
};

std::string secondsSince(std::chrono::steady_clock::time_point from,
                         std::chrono::steady_clock::time_point to) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(to - from).count());
    return text;
}

}  // namespace

std::shared_ptr<const Timeline> openIndexFile(int fd, const Identity& identity,
                                              const std::string& recordingPath,
                                              IndexImage::Repair repair,
                                              std::shared_ptr<const void> recordingHolder) {
    IndexLayout layout;
    try {
        // Until the image is made the descriptor belongs to this function, so a failed check
        // closes it before the exception goes on.
        layout = readLayout(fd, identity);
    } catch (...) {
        ::close(fd);
        throw;
    }
    auto image = std::make_shared<IndexImage>(
        fd, layout.fileBytes, std::move(layout.blockChecksums), layout.firstDataBlock);
    if (repair) image->setRepair(std::move(repair));
    std::shared_ptr<const textutil::TextSource> texts;
    // Without a path the timeline gets no source for long texts.
    if (!recordingPath.empty())
        texts = std::make_shared<LazyRecordedTexts>(recordingPath, std::move(recordingHolder));
    return TimelineSections::view(std::move(image), layout.sections, std::move(texts));
}

// Writes the same layout as writeIndexFile, but into an image's fill function. `fill` reports no
// failure here, so false can only come from the sections themselves.
bool fillIndexImage(const Timeline& timeline, const Identity& identity,
                    const IndexImage::Fill& fill) {
    const auto sources = TimelineSections::of(timeline);
    std::uint64_t bytes = 0;
    return writeIndex(
        sources->sections, identity,
        [&fill](std::uint64_t offset, const void* data, std::size_t n) {
            fill(offset, data, n);
            return true;
        },
        bytes);
}

bool writeIndexFile(int fd, const Timeline& timeline, const Identity& identity,
                    const std::atomic<bool>* cancelled, std::uint32_t formatVersion) {
    const auto sources = TimelineSections::of(timeline);
    std::uint64_t bytes = 0;
    return writeIndex(
        sources->sections, identity,
        [fd](std::uint64_t offset, const void* data, std::size_t n) {
            // Writes at the given offset, which lets writeIndex put the header block after
            // everything else.
            return writeFully(fd, data, n, offset);
        },
        bytes, [cancelled] { return cancelled != nullptr && cancelled->load(); }, formatVersion);
}

// Answers from the header and the checksum table alone, without building a timeline or touching a
// data block.
bool indexHoldsMoments(const std::string& recordingPath, const std::string& executionId,
                       const IndexSettings& settings) {
    if (!settings.enabled) return false;
    const std::string folder = cacheFolderOf(settings);
    const auto identity = identityOf(recordingPath, executionId);
    if (folder.empty() || !identity) return false;
    const std::string path = folder + "/" + indexFileName(*identity);
    // O_NOFOLLOW makes the open fail if the name is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool holds = false;
    try {
        for (const SectionPlace& section : readLayout(fd, *identity).sections)
            if (section.id == SectionId::Lines) holds = section.count > 0;
    } catch (const IndexFault&) {
        holds = false;  // the session's open says why, and makes it again
    }
    ::close(fd);
    return holds;
}

TimelineIndex::TimelineIndex(std::string recordingPath, std::string executionId,
                             IndexSettings settings, std::shared_ptr<const void> recordingHolder)
    : recordingPath(std::move(recordingPath)),
      executionId(std::move(executionId)),
      settings(std::move(settings)),
      recordingHolder(std::move(recordingHolder)) {}

// An index begun is finished: the session that loaded the recording is the
// only one that can write it without loading it again, and the next open
// of the recording is instant only with it (at 100 million steps it takes
// some ten seconds after the first stop).
TimelineIndex::~TimelineIndex() {
    // The writer thread uses this object's members, so it must end before they are destroyed;
    // destroying a std::thread still joinable would also end the program.
    if (writer.joinable()) writer.join();
}

bool TimelineIndex::prepare() {
    if (!settings.enabled) return false;
    // Once an identity is found the outcome is fixed, so a cache that failed to open is logged
    // once and not tried again. A missing identity is looked for anew at each call.
    if (identity) return cache.has_value();
    identity = identityOf(recordingPath, executionId);
    if (!identity) return false;  // no recording to index: the load says what is wrong
    std::string why;
    cache = IndexCache::open(cacheFolderOf(settings), why);
    if (!cache) qxlog::error("no index file for this session, it replays from memory: " + why);
    name = indexFileName(*identity);
    return cache.has_value();
}

IndexImage::Repair TimelineIndex::repairOf() const {
    // Everything is captured by value, so the repair can outlive this object. It loads the whole
    // recording again and refills the image from that; `identity` must be set, which open ensures
    // through prepare.
    return [path = recordingPath, id = executionId, identity = *identity,
            holder = recordingHolder](const IndexImage::Fill& fill) {
        const ReadOnlyConnection connection(path);
        const RecordingLoad load = loadRecording(path, id, connection.get());
        return load.timeline && fillIndexImage(*load.timeline, identity, fill);
    };
}

std::shared_ptr<const Timeline> TimelineIndex::open() {
    if (!prepare()) return nullptr;
    const int fd = cache->openIndex(name);
    if (fd < 0) return nullptr;
    try {
        auto timeline = openIndexFile(fd, *identity, recordingPath, repairOf(), recordingHolder);
        qxlog::info("timeline read from the index file " + cache->pathOf(name));
        return timeline;
    } catch (const IndexFault& fault) {
        qxlog::error(std::string("index file made again: ") + fault.what());
        // A file that failed its checks is removed, and the null sends the caller to a load, after
        // which keep can write a new one.
        cache->remove(name);
        return nullptr;
    }
}

std::unique_ptr<SpillArea::Scope> TimelineIndex::boundedLoad() {
    struct stat status {};
    // Null means an ordinary load: indexing is off or not possible, or the recording is smaller
    // than boundedFrom.
    if (!prepare() || ::stat(recordingPath.c_str(), &status) != 0 ||
        static_cast<std::uint64_t>(status.st_size) < settings.boundedFrom)
        return nullptr;
    // Read later by the writer thread in keep, so this has to run before keep.
    bounded = true;
    loadBegan = std::chrono::steady_clock::now();
    spill.folder = cacheFolderOf(settings);
    spill.leastBlockBytes = settings.spillBlockBytes;
    qxlog::info("the recording is loaded with its arrays in a file of " + spill.folder +
                ", for its index");
    return std::make_unique<SpillArea::Scope>(spill);
}

std::shared_ptr<const Timeline> TimelineIndex::keep(std::shared_ptr<const Timeline> loaded) {
    // The loaded timeline comes back unchanged if nothing can be indexed or a writer has already
    // been started and not joined. Calling prepare here also means that the thread finds identity,
    // cache and name already set.
    if (!loaded || !prepare() || writer.joinable()) return loaded;
    // Here the index is written before returning, and the session gets the timeline read back from
    // it; if that fails, the loaded one serves.
    if (settings.always) {
        write(loaded);
        if (auto indexed = open()) return indexed;
        return loaded;
    }
    // Capturing `loaded` by value keeps the timeline alive until it is written, even if the
    // session lets go of it sooner.
    writer = std::thread([this, loaded] {
        const auto began = std::chrono::steady_clock::now();
        // The index of the variable changes, built on the way, is as large
        // as the load's arrays.
        std::optional<SpillArea::Scope> scope;
        if (bounded) scope.emplace(spill);
        write(loaded);
        if (bounded)
            qxlog::info("recording loaded in " + secondsSince(loadBegan, began) +
                        " s, its index written in " +
                        secondsSince(began, std::chrono::steady_clock::now()) + " s after");
    });
    return loaded;
}

void TimelineIndex::waitWritten() {
    // Joining leaves the writer not joinable, so the destructor has nothing more to wait for.
    if (writer.joinable()) writer.join();
}

// Nothing derived from std::exception may leave this function: on the writer thread it would end
// the program. The size is worked out first because startBuild asks for it, and older files are
// evicted only after the commit has succeeded.
void TimelineIndex::write(const std::shared_ptr<const Timeline>& loaded) {
    try {
        const std::uint64_t bytes = indexBytesOf(TimelineSections::of(*loaded)->sections);
        std::string why;
        const auto build = cache->startBuild(name, bytes, why);
        if (!build) {
            qxlog::info("no index file written: " + why);
            return;
        }
        if (!writeIndexFile(build->fd(), *loaded, *identity)) {
            qxlog::error("no index file written: writing " + name + " failed");
            return;
        }
        if (!build->commit(why)) {
            qxlog::error("no index file written: " + why);
            return;
        }
        qxlog::info("index file written: " + cache->pathOf(name) + ", " + std::to_string(bytes) +
                    " bytes");
        cache->evict(settings.cacheLimit, name);
    } catch (const std::exception& e) {
        qxlog::error(std::string("no index file written: ") + e.what());
    }
}

}  // namespace orvreplay::index
