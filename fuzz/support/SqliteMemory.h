#pragma once
// SQLite's memory from free lists of this process instead of the sanitizer's
// allocator. Under AddressSanitizer every allocation and free costs a lookup,
// a quarantine and a poisoning of its own, and SQLite makes a dozen for
// every statement it parses and every row it returns: in the recording and
// session targets that was the third of each input's time.
//
// What is kept of the checks: a freed block is poisoned until SQLite takes
// it again, so code under test that reads a column's text after its
// statement moved on, or after the connection closed, still stops on the
// read; blocks SQLite never frees are still reported as leaks. What goes:
// the quarantine (a freed block is reused at once, most recent first), the
// check of SQLite's own reads and writes past a block's end within the
// block's size class, and SQLite's count of the memory it holds (a lock
// around every allocation; sqlite3_memory_used() then reads 0).

namespace qxfuzz {

// Installs the allocator; must run before SQLite's first use in the
// process (LLVMFuzzerInitialize). Later calls do nothing.
void useQuickSqliteMemory();

}  // namespace qxfuzz
