#pragma once
// Whether the fast loader reproduces the reference statements on a
// recording: the tables they read exist as ordinary rowid tables, every
// column they name exists and resolves to the table the fast loader reads
// it from, and the join and sort columns are of a kind whose comparisons
// the fast loader repeats exactly.

#include <sqlite3.h>

namespace orvreplay::fastload {

// Throws UnhandledShape naming the first thing that is not so.
void requireHandledShape(sqlite3* database);

}  // namespace orvreplay::fastload
