/*
 * Replaces a file in one step: the text goes to a temporary file, and a rename puts it in place
 * once writing and closing have succeeded. Each failure after its creation removes the temporary
 * file and throws with the target's path.
 */
#include "overview/OverviewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "overview/OverviewError.h"

namespace qxoverview {
namespace {

[[noreturn]] void cannotWrite(const std::string& path, int error) {
    throw OverviewError("cannot write " + path + ": " + std::strerror(error));
}

// The folder part of a path as given, "." for a bare file name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take only part of the text, so the loop goes on from there. A result of zero
        // counts as failure, which keeps the loop from spinning.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void writeWholeFile(const std::string& path, const std::string& text) {
    if (path.empty() || path.back() == '/') cannotWrite(path, EISDIR);
    // The same folder as the target, since a rename cannot cross file systems.
    std::string pattern = folderOf(path) + "/.qxreplay-overview-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) cannotWrite(path, errno);
    const std::string temporary(name.data());
    // mkstemp gives 0600; a report is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = writeAll(fd, text);
    // Saved at once, because close and unlink may overwrite errno.
    const int writeError = errno;
    // close runs in either case, and its own failure also means the text may not have been stored.
    if (::close(fd) != 0 || !written) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.c_str());
        cannotWrite(path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        cannotWrite(path, error);
    }
}

}  // namespace qxoverview
