#pragma once
// Whole reads and writes at a file offset: pread and pwrite return short
// counts and EINTR, so every caller that wants all the bytes loops the same.

#include <cstddef>
#include <cstdint>

namespace orvreplay {

// Reads `bytes` bytes at `offset` into `into`; false on an error or when the
// file ends first (a file cut short reads as a failure, never as zeros).
bool readFully(int fd, void* into, std::size_t bytes, std::uint64_t offset);

// Writes `bytes` bytes at `offset`; false on an error (a full disk among them).
bool writeFully(int fd, const void* data, std::size_t bytes, std::uint64_t offset);

}  // namespace orvreplay
