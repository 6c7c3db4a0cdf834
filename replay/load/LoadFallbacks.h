#pragma once
// Every time a recording load leaves the fast path's common road (for a
// slower road inside it, or for the reference statements), it says so here:
// one line "fast load fallback: <reason>" in the program's log, and a count
// the benchmarks read.

#include <cstdint>
#include <string>

namespace orvreplay {

// Logs the fallback and counts it; any thread.
void reportFallback(const std::string& reason);
// The fallbacks reported so far in this process.
std::uint64_t fallbacksReported();

}  // namespace orvreplay
