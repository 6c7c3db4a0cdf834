#pragma once
// Where the large arrays of a load go while an index file is built from it,
// so that the process's resident memory stays bounded whatever the run's
// length: blocks of one temporary file in the cache folder, mapped shared,
// whose pages a thread of the area drops from this process whenever it
// holds more than a few hundred megabytes of them. A dropped page is not lost: a shared mapping's
// pages belong to the file (the kernel's page cache writes them out when it needs the room), and
// the next touch maps it again. The arrays are filled and read as before; only the heap blocks they
// would take come from the file.
//
// Why a file and not the heap: nothing but a file lets the kernel put
// finished pages aside without swap, which the machines running this have
// none of. Why shared and fallocated: a private mapping's written pages are
// anonymous memory again, and a write to a page of a sparse file on a full
// disk is a SIGBUS; every block handed out has its disk space taken first,
// and a block that cannot have it comes from the heap instead. The file has
// no name (made unlinked), so no other process can cut it short under the
// mapping.
//
// The area is open while a Scope lives (the session's first load of a
// large recording, when the index is written from it), and for as long as
// a block of it lives. Blocks are handed out from the start of the file on
// and their space given back to the disk when freed (a hole punched); the
// addresses are not used again, so a block never moves under a reader.

#include <cstddef>
#include <string>

namespace orvreplay {

class SpillArea {
  public:
    struct Setting {
        std::string folder;  // where the file is made (a folder of this user's)
        // Arrays of at least this many bytes go to the area.
        std::size_t leastBlockBytes = std::size_t{64} << 20;
        // The address space the area reserves: the most its blocks take.
        std::size_t mostBytes = std::size_t{256} << 30;
        // The process's resident file pages above which the area drops its
        // own: fewer drops spare the loader faults on pages it still works
        // in, which a load that joins its tables in random order touches
        // again and again (with 96 MiB such a load took ten times as long;
        // the tests lower it to drop pages at every look).
        std::size_t mostResidentBytes = std::size_t{512} << 20;
    };

    // While one lives, new large blocks come from the area (the first one
    // opens it; one that cannot be opened says so in a log line and the
    // blocks come from the heap).
    class Scope {
      public:
        explicit Scope(const Setting& setting);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Whether an array of `bytes` bytes should go to the area now.
    static bool wants(std::size_t bytes);
    // A block of at least `bytes` bytes (page-aligned, zero-filled), or
    // null when the area is closed or full: the caller then takes the heap.
    static void* take(std::size_t bytes);
    // Gives back a block taken with `bytes`.
    static void give(void* block, std::size_t bytes);
    // A block of `bytes` bytes in place of `block` (taken with `oldBytes`),
    // holding its first `keepBytes` bytes: the same block grown in place or
    // cut short, else a new one; null (the old block left as it was) when
    // the area is full.
    static void* resize(void* block, std::size_t oldBytes, std::size_t bytes,
                        std::size_t keepBytes);

    // Bytes of the blocks alive (their disk space).
    static std::size_t blockBytes();
    // Pages dropped from memory so far, in trims (for the tests).
    static std::size_t trims();
    // Drops every page of the area from this process's memory now.
    static void trim();
};

}  // namespace orvreplay
