/*
 * Writes one file below a destination directory and takes the writing back unless it is kept.
 * open() walks from one directory descriptor to the next without following links, write() appends,
 * and keep() ends the work; without it the destructor calls undo(), which removes a new file or
 * cuts an existing one back to its old length. An object serves one file, and open() comes first.
 */
#include "package/ExtractedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace zip_util {
namespace {

constexpr mode_t extractedFileMode = 0600;

std::vector<std::string> componentsOf(const std::string& name) {
    // Empty and "." parts drop out: "a//./b/" gives "a" and "b", and "./" gives nothing, which
    // open() refuses.
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != ".") components.push_back(std::move(component));
        start = end + 1;
    }
    return components;
}

bool isSymbolicLink(int directory, const std::string& name) {
    struct stat info;
    return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

// Why openat failed on component, in the words the report uses.
std::string openFailure(int directory, const std::string& component, int error, bool last) {
    // On Linux, O_DIRECTORY with O_NOFOLLOW reports a link as ENOTDIR, the same as a plain file in
    // the path, so the entry itself is looked at.
    if (error == ELOOP || (error == ENOTDIR && isSymbolicLink(directory, component)))
        return last ? "a symbolic link stands at its place \"" + component + "\""
                    : "its path passes through the symbolic link \"" + component + "\"";
    return std::string("it cannot be created at \"") + component + "\": " + std::strerror(error);
}

}  // namespace

ExtractedFile::~ExtractedFile() {
    // undo() works through directory_, so it must run before that descriptor is closed.
    if (file_ >= 0) undo();
    if (directory_ >= 0) ::close(directory_);
}

std::string ExtractedFile::open(const std::string& destination, const std::string& name) {
    const std::vector<std::string> components = componentsOf(name);
    if (components.empty()) return "it names no file";
    // The destination itself is the caller's; only what lies below it is
    // the archive's to name, so only that is opened link by link.
    directory_ = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0)
        return "the destination \"" + destination + "\" cannot be opened: " + std::strerror(errno);
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        int next = ::openat(directory_, components[i].c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return openFailure(directory_, components[i], errno, false);
        ::close(directory_);
        directory_ = next;
    }
    leaf_ = components.back();
    // O_NONBLOCK: a FIFO planted at the name must not hang the open.
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    // O_EXCL shows whether the file is new, which decides later whether undo() may delete it; an
    // existing file is opened without O_CREAT and appended to.
    file_ = ::openat(directory_, leaf_.c_str(), flags | O_CREAT | O_EXCL, extractedFileMode);
    created_ = file_ >= 0;
    if (file_ < 0 && errno == EEXIST) file_ = ::openat(directory_, leaf_.c_str(), flags);
    if (file_ < 0) return openFailure(directory_, leaf_, errno, true);
    struct stat info;
    if (::fstat(file_, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file_);
        file_ = -1;
        return "something other than a regular file stands at its place";
    }
    // With 100 bytes there before and 40 appended, undo() cuts back to 100.
    oldLength_ = info.st_size;
    return std::string();
}

bool ExtractedFile::write(const char* data, size_t size) {
    // The system may take fewer bytes than asked: if 1000 of 4096 go out, the loop continues with
    // the other 3096.
    while (size > 0) {
        ssize_t written = ::write(file_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ExtractedFile::keep() {
    const int file = file_;
    // Cleared first, so the destructor neither undoes the file nor closes the descriptor again.
    file_ = -1;
    return ::close(file) == 0;
}

void ExtractedFile::undo() {
    if (created_) {
        ::unlinkat(directory_, leaf_.c_str(), 0);
    } else if (::ftruncate(file_, oldLength_) != 0) {
        // Nothing more can be done: the caller reports the entry as failed.
    }
    ::close(file_);
    file_ = -1;
}

}  // namespace zip_util
