#pragma once
// What identifies one execution of a recording's content, whatever its
// path or time: the file's size, its SQLite header (whose change counter
// moves with every write), a hash of pages sampled evenly across it and of
// its last page, the execution id and the index format's version, all in
// one SHA-256. Two copies of one recording (a package unpacked twice) have
// one identity; a recording written again has another.

#include <optional>
#include <string>

#include "replay/index/IndexFormat.h"

namespace orvreplay::index {

// The identity; none when the file cannot be read or is no SQLite database.
std::optional<Identity> identityOf(const std::string& recordingPath,
                                   const std::string& executionId);

// The index file's name for an identity: 32 hexadecimal digits, ".qxi".
std::string indexFileName(const Identity& identity);

}  // namespace orvreplay::index
