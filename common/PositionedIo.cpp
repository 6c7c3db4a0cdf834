/*
 * Repeats pread and pwrite until the whole count has moved, advancing buffer and file offset
 * together. The descriptor's own position is neither used nor changed.
 */
#include "common/PositionedIo.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace orvreplay {

bool readFully(int fd, void* into, std::size_t bytes, std::uint64_t offset) {
    auto* at = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::pread(fd, at + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early; bytes already read stay in the buffer.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const void* data, std::size_t bytes, std::uint64_t offset) {
    const auto* at = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t put =
            ::pwrite(fd, at + done, bytes - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        // A zero count also fails, since retrying it could loop without progress.
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace orvreplay
