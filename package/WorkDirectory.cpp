/*
 * Creates the private directories and the package copy with POSIX calls, and reports each problem
 * as a sentence, an empty string meaning success. The expected order is base directory, then a new
 * directory under it, then the copy into that. Checks are made on open descriptors rather than on
 * names where possible, so what was checked is also what is used. FileDescriptor closes those
 * descriptors on every return path.
 */
#include "package/WorkDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <cstring>
#include <vector>

namespace orvreplay {
namespace {

constexpr mode_t privateDirectoryMode = 0700;
constexpr mode_t privateFileMode = 0600;
constexpr size_t copyChunkSize = 1024 * 1024;

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// Sole owner of one descriptor, hence not copyable: two owners would close the same number twice.
// A negative value means the open failed and nothing is closed.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failed close (a full disk) can be reported.
    bool close() {
        int fd = fd_;
        // Cleared before closing, so the destructor does not close the number again after it may
        // have been reused.
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// write() may take only part of the data: if it accepts 4096 of 1048576 bytes, the loop goes on
// with the remaining 1044480. An interrupted call is repeated.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies in the kernel where it can, through a bounded buffer otherwise.
bool copyContents(int in, int out) {
    for (;;) {
        // Null offsets make the call use and advance both descriptors' own positions. If it fails
        // after some rounds, the loop below therefore continues where the kernel copy stopped.
        ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, copyChunkSize * 64, 0);
        if (copied == 0) return true;
        if (copied < 0) {
            if (errno == EINTR) continue;
            break;  // not supported here: fall back to read and write
        }
    }
    std::vector<char> buffer(copyChunkSize);
    for (;;) {
        ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!writeAll(out, buffer.data(), static_cast<size_t>(got))) return false;
    }
}

}  // namespace

std::string make_uuid() {
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

std::string preparePrivateBaseDirectory(const std::string& base) {
    // Creating first and looking at EEXIST afterwards leaves no gap between a test for existence
    // and the creation.
    if (::mkdir(base.c_str(), privateDirectoryMode) == 0) {
        // The umask may have removed bits only; set the exact mode anyway.
        ::chmod(base.c_str(), privateDirectoryMode);
        return std::string();
    }
    if (errno != EEXIST) return failure("cannot create the work directory base", base, errno);
    // O_NOFOLLOW and O_DIRECTORY refuse links and plain files. The owner and mode are then read
    // and changed through this descriptor, so a renamed path cannot redirect them.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return "the work directory base \"" + base + "\" exists but is not a real directory (" +
               std::strerror(errno) + ")";
    FileDescriptor directory(fd);
    struct stat info;
    if (::fstat(directory.get(), &info) != 0)
        return failure("cannot inspect the work directory base", base, errno);
    if (info.st_uid != ::geteuid())
        return "the work directory base \"" + base + "\" belongs to another user";
    // The mask 07777 includes the set-id and sticky bits, so a mode such as 01700 is also reset to
    // 0700.
    if ((info.st_mode & 07777) != privateDirectoryMode &&
        ::fchmod(directory.get(), privateDirectoryMode) != 0)
        return failure("cannot make the work directory base private", base, errno);
    return std::string();
}

std::string createPrivateDirectory(const std::string& path) {
    // mkdir() fails for an existing name, so success means that the directory is new and empty.
    if (::mkdir(path.c_str(), privateDirectoryMode) != 0)
        return failure("cannot create the work directory", path, errno);
    // A umask can take away owner bits too: 0277 would leave 0500, in which no file could be
    // created.
    if (::chmod(path.c_str(), privateDirectoryMode) != 0)
        return failure("cannot make the work directory private", path, errno);
    return std::string();
}

std::string checkReadableFile(const std::string& path) {
    FileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return failure("cannot open the package", path, errno);
    struct stat info;
    if (::fstat(in.get(), &info) != 0) return failure("cannot inspect the package", path, errno);
    if (!S_ISREG(info.st_mode)) return "the package \"" + path + "\" is not a regular file";
    return std::string();
}

std::string copyFilePrivately(const std::string& source, const std::string& target) {
    // The path is opened anew after checkReadableFile(), so the type is tested again on the
    // descriptor that is really copied.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return failure("cannot open the package", source, errno);
    struct stat info;
    if (::fstat(in.get(), &info) != 0) return failure("cannot inspect the package", source, errno);
    if (!S_ISREG(info.st_mode)) return "the package \"" + source + "\" is not a regular file";
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              privateFileMode));
    if (out.get() < 0) return failure("cannot create the package copy", target, errno);
    if (!copyContents(in.get(), out.get()))
        return failure("cannot copy the package to", target, errno);
    // Closed explicitly because the destructor would discard an error that is reported only at
    // close.
    if (!out.close()) return failure("cannot finish the package copy", target, errno);
    return std::string();
}

}  // namespace orvreplay
