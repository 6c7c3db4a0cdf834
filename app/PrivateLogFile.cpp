/*
 * Opens, fills and rotates the log file through POSIX calls on one descriptor. open() builds the
 * name from the counter and lets openPrivateLogFile open and check it; consume() takes each
 * formatted record, calls rotate() first when the file is due, and hands the text to writeLine().
 * The descriptor doubles as the state: once an open or a write fails it is -1, and consume() drops
 * what follows. A failed first open is returned to the caller, a later failure goes to the
 * onFailure callback.
 */
#include "app/PrivateLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qxapp {
namespace {

constexpr mode_t logFileMode = 0600;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Empty when the open file may be written, otherwise why not.
std::string refusalOf(int fd, const std::string& path) {
    struct stat info;
    // Inspects the open descriptor, not the path, so the file checked is the one that will be
    // written even if the name is changed meanwhile.
    if (::fstat(fd, &info) != 0)
        return quoted(path) + " cannot be inspected: " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return quoted(path) + " is not a regular file";
    if (info.st_uid != ::geteuid()) return quoted(path) + " belongs to another user";
    if (info.st_nlink > 1) return quoted(path) + " has other hard links";
    // A log of an earlier run may have been made readable by others.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, logFileMode) != 0)
        return quoted(path) + " cannot be made private: " + std::strerror(errno);
    return std::string();
}

}  // namespace

int openPrivateLogFile(const std::string& path, std::string& problem) {
    // O_NONBLOCK: a FIFO planted at the name must not hang the program.
    int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
               logFileMode);
    if (fd < 0) {
        // Saved first, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat info;
        if (error == ELOOP)
            problem = quoted(path) + " is a symbolic link, which is not followed";
        else if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            problem = quoted(path) + " is not a regular file";  // a folder, a FIFO without reader
        else
            problem = quoted(path) + ": " + std::strerror(error);
        return -1;
    }
    problem = refusalOf(fd, path);
    // Leaves O_APPEND as the only status flag set, which clears O_NONBLOCK: past refusalOf this is
    // a regular file and no longer needs it.
    if (problem.empty() && ::fcntl(fd, F_SETFL, O_APPEND) != 0)
        problem = quoted(path) + ": " + std::strerror(errno);
    if (!problem.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PrivateLogFile::PrivateLogFile(Settings settings) : settings_(std::move(settings)) {}

PrivateLogFile::~PrivateLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PrivateLogFile::fileName(unsigned counter) const {
    std::string name = settings_.pattern;
    // With counter 2, "log_%N.txt" becomes "log_2.txt"; only the first "%N" is replaced.
    const size_t at = name.find("%N");
    if (at != std::string::npos) name.replace(at, 2, std::to_string(counter));
    return name;
}

std::string PrivateLogFile::open() {
    std::string problem;
    fd_ = openPrivateLogFile(fileName(counter_), problem);
    if (fd_ < 0) return problem;
    struct stat info;
    // Bytes left by an earlier run count towards the rotation size.
    written_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    fileHasRecord_ = false;
    return std::string();
}

void PrivateLogFile::rotate() {
    ::close(fd_);
    fd_ = -1;
    ++counter_;
    const std::string problem = open();
    if (!problem.empty() && settings_.onFailure) settings_.onFailure(problem);
}

bool PrivateLogFile::writeLine(const string_type& line) {
    string_type text = line;
    if (text.empty() || text.back() != '\n') text += '\n';
    const char* data = text.data();
    size_t size = text.size();
    // write may take only part of the text, so the loop goes on from where it stopped; written_
    // counts the bytes that got through, an added newline included.
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
        written_ += static_cast<std::uintmax_t>(written);
    }
    return true;
}

void PrivateLogFile::consume(const boost::log::record_view&, const string_type& line) {
    if (fd_ < 0) return;
    // With a limit of 10485760 and 10485700 bytes written, a line of 60 characters rotates and one
    // of 59 does not, unless the time predicate says so. A line longer than the limit is still
    // written whole, after at most one rotation.
    if (fileHasRecord_ && (written_ + line.size() >= settings_.rotationSize ||
                           (settings_.rotateByTime && settings_.rotateByTime()))) {
        rotate();
        if (fd_ < 0) return;
    }
    fileHasRecord_ = true;
    if (writeLine(line)) return;
    const std::string problem =
        quoted(fileName(counter_)) + " cannot be written: " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    if (settings_.onFailure) settings_.onFailure(problem);
}

}  // namespace qxapp
