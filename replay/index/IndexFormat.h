#pragma once
// replay/index/: the index file of one execution of a recording, which
// keeps what the loader builds so that a later replay of the same
// recording reads it instead of loading the tables again (IndexFormat,
// RecordingIdentity, IndexCache, TimelineIndex).
//
// The design
// ----------
// Where: one file per (recording content, execution) in the cache folder
//   ($XDG_CACHE_HOME/qxreplay/, else ~/.cache/qxreplay/; the folder 0700,
//   files 0600), named by the first 128 bits of the recording's identity in
//   hex, ".qxi". Deleting any of them is always safe: it is made again.
// Identity (RecordingIdentity.h): SHA-256 of the format version, the
//   recording's size, its 100-byte SQLite header (whose change counter
//   moves with every write), a hash of 64 of its pages sampled evenly and of
//   its last page, and the execution id. Never its path or time: a replay
//   package unpacked again into another work folder finds its index.
// Format (this file): a header block, the data, the table of checksums.
//   block 0   the header: magic, format version, block size, identity, the
//             file's size, where the data and the table lie, the table's
//             checksum, up to 32 sections (number, element size, offset,
//             count), and the header's own checksum;
//   data      the sections of TimelineSections.h (the moments, names and
//             frames, the line index, the index of variable changes, the
//             variable cache's rows, groups, records, texts and value
//             texts), each at a multiple of 64 bytes, padded to whole blocks
//             of 16 KiB;
//   table     a 64-bit checksum per data block.
// Validity: at open the header is checked (magic, version, block size,
//   identity, the file's size, every section inside the data, the table's
//   checksum), which costs one read of the header and of the table; each
//   data block is checked when the replay first touches it (IndexImage.h).
//   A file that fails at open is made again; one that fails later is given
//   up for the session, which goes on from memory.
// Build: the loader's timeline (the session's own, from memory) is written
//   section by section through a buffer of 1 MiB to a temporary name in the
//   folder and renamed when whole, so that no reader ever sees half an
//   index; two sessions building one index at once take a lock file, and
//   the one that does not get it replays from memory and writes nothing.
//   Writing takes no memory beyond that buffer: it runs on a thread of its
//   own after the load, off the first stop's way. A large recording's
//   first load keeps its arrays in a file of the cache folder instead of
//   the heap (SpillArea.h), so that neither the load nor the writing holds
//   more than a bounded part of them in memory.
// Memory of a session on an index: the image reserves address space as
//   large as the file and reads into it the blocks the replay touches, so
//   that resident memory grows with what the user looks at.
// SIGBUS: the file is never mapped; it is read with pread into anonymous
//   memory, so a file truncated or damaged while in use gives a short read
//   or a wrong checksum, never a signal.
// Cache size: after each index written, the oldest-used files go until the
//   folder holds at most its limit (20 GiB, or the launch argument
//   "indexCacheLimit", or QX_REPLAY_INDEX_LIMIT, in bytes); a file's time
//   of last use is its modification time, set at each open.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "replay/timeline/TimelineSections.h"

namespace orvreplay::index {

// Raised whenever a section's layout or meaning changes (the value texts'
// entries, a record's fields, a new section): an index of another version is
// made again, never read.
constexpr std::uint32_t kFormatVersion = 2;
constexpr std::size_t kMostSections = 32;

using Identity = std::array<std::uint8_t, 32>;

// What an index file's header says, once checked.
struct IndexLayout {
    std::uint64_t fileBytes = 0;
    std::size_t firstDataBlock = 0;
    std::vector<std::uint64_t> blockChecksums;  // one per data block
    std::vector<SectionPlace> sections;
};

// Writes an index of the sections through `put` (offset, bytes, count), in
// order of offset; `cancelled`, when given, stops the writing soon once
// true (false is returned). Returns the file's size.
using Put = std::function<bool(std::uint64_t, const void*, std::size_t)>;
// `formatVersion` other than this build's serves the tests only.
bool writeIndex(const std::vector<SectionSource>& sections, const Identity& identity,
                const Put& put, std::uint64_t& fileBytes,
                const std::function<bool()>& cancelled = {},
                std::uint32_t formatVersion = kFormatVersion);
// The size an index of these sections will have.
std::uint64_t indexBytesOf(const std::vector<SectionSource>& sections);

// Makes the checksums of an index held in memory fit its bytes again, as
// far as its header places them: for the fuzz target, which damages an
// index's contents behind valid checksums. False when the header is too
// short or places the table outside the bytes.
bool resealIndex(std::string& bytes);

// Reads and checks the header and the table of an open index file; throws
// IndexFault saying what is wrong.
IndexLayout readLayout(int fd, const Identity& identity);

}  // namespace orvreplay::index
