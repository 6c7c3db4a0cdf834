/*
 * Counts fallbacks in one process-wide atomic, so threads can report and read the total without a
 * lock.
 */
#include "replay/load/LoadFallbacks.h"

#include <atomic>

#include "common/LogRecord.h"

namespace orvreplay {

namespace {

std::atomic<std::uint64_t> reported{0};

}  // namespace

void reportFallback(const std::string& reason) {
    reported.fetch_add(1);
    qxlog::warning("fast load fallback: " + reason);
}

std::uint64_t fallbacksReported() { return reported.load(); }

}  // namespace orvreplay
