/*
 * Opens a recording once and, when nothing forces it to be read by its path, puts its descriptor
 * number in a shared set that a replacement default SQLite VFS consults. SQLite passes the /proc
 * name through heldFullPathname and heldOpen; both check the set, and a match gets a read-only
 * file whose methods read with pread, while other names go on to the system's VFS. heldMutex
 * guards the set, so recordings and connections may come and go on different threads. The VFS must
 * be installed before a held name is given out, which whyByPath sees to as its last step.
 */
#include "replay/load/HeldRecording.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "common/LogRecord.h"

namespace orvreplay {

namespace {

const char kHeldPrefix[] = "/proc/self/fd/";
// Without the terminating zero: 14 characters.
constexpr std::size_t kHeldPrefixLength = sizeof(kHeldPrefix) - 1;
// The SQLite header's read and write versions: 2 is WAL mode.
constexpr off_t kFileFormatOffset = 18;
constexpr unsigned char kWalFormat = 2;

// The descriptors held by live recordings; a name of one that is not held
// (its recording ended) goes to the system's VFS, which refuses it.
std::mutex heldMutex;
std::set<int> heldDescriptors;  // under heldMutex

// Accepts the prefix followed by decimal digits alone: /proc/self/fd/7 matches while 7 is in the
// set, /proc/self/fd/7-journal does not. SQLite passes a null name for temporary files, hence the
// first check.
bool isHeldName(const char* name) {
    if (name == nullptr || std::strncmp(name, kHeldPrefix, kHeldPrefixLength) != 0) return false;
    const char* digits = name + kHeldPrefixLength;
    if (*digits == '\0') return false;
    int descriptor = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        // Checked before the multiplication, so the largest value reached is 100000000 * 10 + 9 =
        // 1000000009, which fits an int.
        if (*c < '0' || *c > '9' || descriptor > 100000000) return false;
        descriptor = descriptor * 10 + (*c - '0');
    }
    const std::lock_guard<std::mutex> lock(heldMutex);
    return heldDescriptors.count(descriptor) > 0;
}

// --- a held file, read-only: reads with pread, never locks (nothing
// writes through this process, and the launch made sure no transaction is
// pending beside it).
struct HeldFile {
    // Must come first: SQLite handles the object as an sqlite3_file, and the methods cast that
    // pointer back to HeldFile.
    sqlite3_file base;
    int descriptor;
};

int heldDescriptorOf(sqlite3_file* file) { return reinterpret_cast<HeldFile*>(file)->descriptor; }

// Closes the descriptor heldOpen made for this connection, not the one the HeldRecording owns, so
// either may end first.
int heldClose(sqlite3_file* file) {
    ::close(heldDescriptorOf(file));
    return SQLITE_OK;
}

// SQLite expects the whole amount, or a short read with the rest zeroed. With 1000 bytes left for
// a request of 4096, pread gives 1000, then 0 at the end of the file; the other 3096 bytes are
// cleared and SQLITE_IOERR_SHORT_READ is returned.
int heldRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    auto* bytes = static_cast<char*>(buffer);
    int done = 0;
    while (done < amount) {
        const ssize_t n = ::pread(heldDescriptorOf(file), bytes + done,
                                  static_cast<std::size_t>(amount - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SQLITE_IOERR_READ;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    if (done == amount) return SQLITE_OK;
    std::memset(bytes + done, 0, static_cast<std::size_t>(amount - done));
    return SQLITE_IOERR_SHORT_READ;
}

int heldWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int heldTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int heldSync(sqlite3_file*, int) { return SQLITE_OK; }

int heldFileSize(sqlite3_file* file, sqlite3_int64* size) {
    struct stat status {};
    if (::fstat(heldDescriptorOf(file), &status) != 0) return SQLITE_IOERR_FSTAT;
    *size = status.st_size;
    return SQLITE_OK;
}

int heldLock(sqlite3_file*, int) { return SQLITE_OK; }
int heldCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}
// SQLITE_NOTFOUND tells SQLite that the request is not handled here.
int heldFileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int heldSectorSize(sqlite3_file*) { return 4096; }
int heldDeviceCharacteristics(sqlite3_file*) { return 0; }

sqlite3_io_methods heldMethods() {
    sqlite3_io_methods methods{};
    methods.iVersion = 1;  // no shared memory (WAL) and no memory map
    methods.xClose = heldClose;
    methods.xRead = heldRead;
    methods.xWrite = heldWrite;
    methods.xTruncate = heldTruncate;
    methods.xSync = heldSync;
    methods.xFileSize = heldFileSize;
    methods.xLock = heldLock;
    methods.xUnlock = heldLock;
    methods.xCheckReservedLock = heldCheckReservedLock;
    methods.xFileControl = heldFileControl;
    methods.xSectorSize = heldSectorSize;
    methods.xDeviceCharacteristics = heldDeviceCharacteristics;
    return methods;
}

const sqlite3_io_methods kHeldMethods = heldMethods();

// --- the VFS: the system's, but for the names of held descriptors.
sqlite3_vfs* systemVfs = nullptr;  // set once, under the install's once_flag
sqlite3_vfs heldVfs;               // likewise

int heldOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    // Journals and temporary files come without the main database flag and stay with the system's
    // VFS.
    if ((flags & SQLITE_OPEN_MAIN_DB) == 0 || !isHeldName(name))
        return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
    // SQLite calls xClose even after a failed open if pMethods is set, so it stays null until
    // there is a descriptor to close.
    file->pMethods = nullptr;
    // A connection that asks for write access fails here instead of being turned read-only.
    if ((flags & SQLITE_OPEN_READWRITE) != 0) return SQLITE_READONLY;
    // Opening the descriptor's name opens the file it holds, deleted or not.
    const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return SQLITE_CANTOPEN;
    reinterpret_cast<HeldFile*>(file)->descriptor = descriptor;
    file->pMethods = &kHeldMethods;
    if (outFlags != nullptr) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int heldFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    // A held name is kept as it stands, so that heldOpen finds the same number in it.
    if (!isHeldName(name)) return systemVfs->xFullPathname(systemVfs, name, size, out);
    sqlite3_snprintf(size, out, "%s", name);
    return SQLITE_OK;
}

int heldDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    return systemVfs->xDelete(systemVfs, name, syncDirectory);
}

int heldAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return systemVfs->xAccess(systemVfs, name, flags, result);
}

void installHeldVfs() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        // The copy keeps the system's entries for whatever is not replaced below.
        heldVfs = *systemVfs;
        heldVfs.zName = "qx-held";
        // SQLite allocates this many bytes before xOpen decides which VFS fills them, so the room
        // must fit the larger of the two file types.
        heldVfs.szOsFile = std::max(systemVfs->szOsFile, static_cast<int>(sizeof(HeldFile)));
        heldVfs.pNext = nullptr;
        heldVfs.xOpen = heldOpen;
        heldVfs.xFullPathname = heldFullPathname;
        heldVfs.xDelete = heldDelete;
        heldVfs.xAccess = heldAccess;
        // The 1 makes this the default VFS, for connections that name none. A failure is passed on
        // as a null systemVfs, which whyByPath tests.
        if (sqlite3_vfs_register(&heldVfs, 1) != SQLITE_OK) systemVfs = nullptr;
    });
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool inWalMode(int descriptor) {
    unsigned char versions[2] = {0, 0};
    // A file too short to hold both bytes, or a failed read, counts as not being in WAL mode.
    if (::pread(descriptor, versions, sizeof versions, kFileFormatOffset) != sizeof versions)
        return false;
    return versions[0] == kWalFormat || versions[1] == kWalFormat;
}

// Why the recording is read by its path, or empty when it can be held.
std::string whyByPath(const std::string& path, int descriptor) {
    if (exists(path + "-wal")) return "a -wal file lies beside it";
    if (exists(path + "-journal")) return "a -journal file lies beside it";
    if (inWalMode(descriptor)) return "it is in WAL mode";
    if (!exists(kHeldPrefix + std::to_string(descriptor))) return "there is no /proc/self/fd";
    // Last, so that a recording read by its path for one of the reasons above does not change the
    // process's default VFS.
    installHeldVfs();
    if (systemVfs == nullptr) return "its SQLite VFS could not be installed";
    return {};
}

}  // namespace

HeldRecording::HeldRecording(std::string path) : given(std::move(path)), opened(given) {
    if (given.rfind("file:", 0) == 0) return;  // a URI: SQLite finds the file
    const int fd = ::open(given.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return;
    }
    const std::string why = whyByPath(given, fd);
    if (!why.empty()) {
        qxlog::info("the recording " + given + " is read by its path (" + why +
                    "): deleting or replacing it during the replay changes what it reads");
        ::close(fd);
        return;
    }
    descriptor = fd;
    opened = kHeldPrefix + std::to_string(fd);
    // The VFS accepts the number from here on. The earlier returns leave descriptor at -1 and
    // opened equal to the given path.
    const std::lock_guard<std::mutex> lock(heldMutex);
    heldDescriptors.insert(fd);
}

HeldRecording::~HeldRecording() {
    if (descriptor < 0) return;
    {
        // Taken out of the set before the close: a closed number can be reused at once for another
        // file, which the VFS would then serve under the old name.
        const std::lock_guard<std::mutex> lock(heldMutex);
        heldDescriptors.erase(descriptor);
    }
    ::close(descriptor);
}

}  // namespace orvreplay
