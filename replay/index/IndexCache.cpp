/*
 * Manages a per-user folder of index files shared by several processes without a server between
 * them. Settings come from the environment, open makes sure of the folder, and startBuild hands
 * out a locked Build whose commit renames the finished file into place. Readers therefore meet
 * either no file or a whole one under the final name. The modification time serves as the time of
 * last use: openIndex refreshes it and evict sorts by it.
 */
#include "replay/index/IndexCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/LogRecord.h"

namespace orvreplay::index {

namespace {

constexpr char kIndexSuffix[] = ".qxi";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr char kLockSuffix[] = ".lock";
// A temporary file untouched this long belongs to a process that ended.
constexpr std::time_t kAbandonedSeconds = 3600;
// Room left on the disk beside a new index.
constexpr std::uint64_t kSpareDiskBytes = std::uint64_t{256} << 20;

bool endsWith(const std::string& text, const char* suffix) {
    // The length is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Reads errno, so it has to be called before another system call can change it.
std::string errorText() { return std::strerror(errno); }

// A folder of this user's at `path`, made 0700 when missing.
bool ensureFolder(const std::string& path, std::string& why) {
    struct stat status {};
    // Uses lstat, so a symbolic link at the path is judged as a link and fails the folder test
    // below.
    if (::lstat(path.c_str(), &status) != 0) {
        // EEXIST is accepted because another process may make the folder between the two calls;
        // the second lstat then reads what is there.
        if (errno != ENOENT || (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
            why = "cannot make " + path + ": " + errorText();
            return false;
        }
        if (::lstat(path.c_str(), &status) != 0) {
            why = "cannot read " + path + ": " + errorText();
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        why = path + " is not a folder of this user's";
        return false;
    }
    return true;
}

struct CachedFile {
    std::string name;
    std::uint64_t bytes;
    std::time_t used;
};

// Lists index and temporary files; lock files are passed over, since "a.qxi.lock" has neither
// suffix. A folder that cannot be opened gives an empty list.
std::vector<CachedFile> listFolder(const std::string& folder) {
    std::vector<CachedFile> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!endsWith(name, kIndexSuffix) && !endsWith(name, kTemporarySuffix)) continue;
        struct stat status {};
        // A file may vanish between readdir and lstat when another process evicts; it is then
        // skipped.
        if (::lstat((folder + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        files.push_back(
            CachedFile{name, static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec});
    }
    ::closedir(dir);
    return files;
}

// Accepts a whole decimal number and leaves bytes untouched on failure. "4096" gives 4096, "12k"
// fails because parsing stops at the k, and "-5" is refused explicitly since strtoull would wrap
// it to a huge value.
bool parseBytes(const char* text, std::uint64_t& bytes) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // Overflow shows only as ERANGE in errno, and strtoull does not clear an older error.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-') return false;
    bytes = value;
    return true;
}

}  // namespace

IndexSettings indexSettingsFromEnvironment() {
    IndexSettings settings;
    if (const char* mode = std::getenv("QX_REPLAY_INDEX")) {
        const std::string text = mode;
        if (text == "off") {
            settings.enabled = false;
        } else if (text == "always") {
            settings.always = true;
        } else if (text != "on" && !text.empty()) {
            qxlog::error("QX_REPLAY_INDEX=" + text + " is not off, on or always; ignored");
        }
    }
    if (const char* limit = std::getenv("QX_REPLAY_INDEX_LIMIT")) {
        if (!parseBytes(limit, settings.cacheLimit)) {
            qxlog::error(std::string("QX_REPLAY_INDEX_LIMIT=") + limit +
                         " is not a number of bytes; ignored");
            settings.cacheLimit = kDefaultCacheLimit;
        }
    }
    if (const char* from = std::getenv("QX_REPLAY_BOUNDED_FROM")) {
        if (!parseBytes(from, settings.boundedFrom)) {
            qxlog::error(std::string("QX_REPLAY_BOUNDED_FROM=") + from +
                         " is not a number of bytes; ignored");
            settings.boundedFrom = kDefaultBoundedFrom;
        }
    }
    // Parsed into a 64-bit variable of its own, so the range is checked before the value is
    // narrowed to size_t and the default stays when the check fails.
    std::uint64_t block = 0;
    if (const char* least = std::getenv("QX_REPLAY_BOUNDED_BLOCK")) {
        if (parseBytes(least, block) && block > 0 && block <= (std::uint64_t{1} << 30))
            settings.spillBlockBytes = static_cast<std::size_t>(block);
        else
            qxlog::error(std::string("QX_REPLAY_BOUNDED_BLOCK=") + least +
                         " is not a number of bytes from 1 to 1 GiB; ignored");
    }
    return settings;
}

std::string cacheFolderOf(const IndexSettings& settings) {
    if (!settings.folder.empty()) return settings.folder;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative path is passed over, as the folder would otherwise depend on the working
    // directory; HOME is tried next.
    if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/qxreplay";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/qxreplay";
    return std::string();
}

std::optional<IndexCache> IndexCache::open(const std::string& folder, std::string& why) {
    if (folder.empty()) {
        why = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
        return std::nullopt;
    }
    // For "/home/u/.cache/qxreplay" the parent is "/home/u/.cache". A slash at index 0 means the
    // parent is the root, which needs no making.
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        struct stat status {};
        const std::string parent = folder.substr(0, slash);
        // Uses stat here, unlike for the folder itself, so an existing parent may be a symbolic
        // link or belong to another user.
        if (::stat(parent.c_str(), &status) != 0 && !ensureFolder(parent, why)) return std::nullopt;
    }
    if (!ensureFolder(folder, why)) return std::nullopt;
    return IndexCache(folder);
}

int IndexCache::openIndex(const std::string& name) const {
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link.
    const int fd = ::open(pathOf(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return -1;
    // Its time of last use, for the eviction; a file not ours stays as it is.
    ::futimens(fd, nullptr);
    return fd;
}

void IndexCache::remove(const std::string& name) const { ::unlink(pathOf(name).c_str()); }

// The lock is released last, so the temporary file is gone before another process can start its
// own build. Descriptors at -1 and an empty name mark steps that were not reached.
IndexCache::Build::~Build() {
    if (file >= 0) ::close(file);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
    if (lock >= 0) ::close(lock);  // and with it the lock
}

bool IndexCache::Build::commit(std::string& why) {
    // Closed before the rename because close can still report a write error, and such a file must
    // not get the final name. Setting file to -1 keeps the destructor from closing the number
    // again.
    if (::close(file) != 0) {
        file = -1;
        why = "cannot write " + temporary + ": " + errorText();
        return false;
    }
    file = -1;
    // Both names lie in the same folder, so the rename replaces the name in one step. If it fails,
    // committed stays false and the destructor removes the temporary file.
    if (::rename(temporary.c_str(), final.c_str()) != 0) {
        why = "cannot rename " + temporary + ": " + errorText();
        return false;
    }
    committed = true;
    return true;
}

std::unique_ptr<IndexCache::Build> IndexCache::startBuild(const std::string& name,
                                                          std::uint64_t bytes,
                                                          std::string& why) const {
    // Made first so that each early return below lets the destructor release what was taken so
    // far.
    std::unique_ptr<Build> build(new Build());
    const std::string lockPath = pathOf(name) + kLockSuffix;
    build->lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (build->lock < 0) {
        why = "cannot write in " + path + ": " + errorText();
        return nullptr;
    }
    // LOCK_NB returns at once instead of waiting for the other writer to finish.
    if (::flock(build->lock, LOCK_EX | LOCK_NB) != 0) {
        why = "another session writes this index now";
        return nullptr;
    }
    struct stat status {};
    // Checked under the lock: another process may have committed this index and released the lock
    // before it was taken here.
    if (::stat(pathOf(name).c_str(), &status) == 0) {
        why = "another session has just written this index";
        return nullptr;
    }
    struct statvfs disk {};
    if (::statvfs(path.c_str(), &disk) == 0) {
        const std::uint64_t room = std::uint64_t{disk.f_bavail} * disk.f_frsize;
        // An index of 1 GiB needs 1280 MiB free, its own 1024 and the spare 256. When statvfs
        // fails, the check is skipped and the build goes on.
        if (room < bytes + kSpareDiskBytes) {
            why = "the disk of " + path + " lacks the room for " + std::to_string(bytes) + " bytes";
            return nullptr;
        }
    }
    build->final = pathOf(name);
    // With process 1234, "a.qxi" becomes "a.qxi.1234.tmp". A leftover of that name from an earlier
    // process with the same number is unlinked, because O_EXCL refuses an existing file.
    build->temporary = build->final + "." + std::to_string(::getpid()) + kTemporarySuffix;
    ::unlink(build->temporary.c_str());
    build->file = ::open(build->temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (build->file < 0) {
        why = "cannot write in " + path + ": " + errorText();
        // Nothing was created, so the name is cleared and the destructor leaves the path alone.
        build->temporary.clear();
        return nullptr;
    }
    return build;
}

void IndexCache::evict(std::uint64_t limit, const std::string& keep) const {
    std::vector<CachedFile> files = listFolder(path);
    const std::time_t now = std::time(nullptr);
    std::uint64_t total = 0;
    std::vector<CachedFile> indexes;
    for (const CachedFile& file : files) {
        // Temporary files do not count toward the total. Each write renews the modification time,
        // so one still being written stays young.
        if (endsWith(file.name, kTemporarySuffix)) {
            if (now - file.used > kAbandonedSeconds) ::unlink(pathOf(file.name).c_str());
            continue;
        }
        total += file.bytes;
        indexes.push_back(file);
    }
    std::sort(indexes.begin(), indexes.end(),
              [](const CachedFile& a, const CachedFile& b) { return a.used < b.used; });
    for (const CachedFile& file : indexes) {
        // With a limit of 20 and files of 8, 9 and 6 from oldest to newest, the total of 23 drops
        // to 15 after the first removal and the loop ends.
        if (total <= limit) break;
        // The kept file still counts toward the total, so the folder can stay over the limit when
        // that file alone exceeds it.
        if (file.name == keep) continue;
        // A session reading it keeps its open file; the next open makes it anew.
        if (::unlink(pathOf(file.name).c_str()) == 0) {
            ::unlink((pathOf(file.name) + kLockSuffix).c_str());
            // Subtracted only after a successful unlink, so a file that could not be removed still
            // counts and the next oldest is tried.
            total -= file.bytes;
            qxlog::info("index cache over its limit: removed " + file.name);
        }
    }
}

}  // namespace orvreplay::index
