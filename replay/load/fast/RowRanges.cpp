/*
 * Arithmetic on inclusive runs of signed 64-bit rowids: their size, the room to reserve for them
 * and their division into pieces. Distances are taken as unsigned gaps (last minus first), because
 * a signed difference could overflow and a count of the whole 64-bit range would not fit.
 */
#include "replay/load/fast/RowRanges.h"

#include <algorithm>

namespace orvreplay::fastload {

namespace {

constexpr std::uint64_t kLargestSpan = std::uint64_t{1} << 62;

}  // namespace

std::uint64_t RowRange::span() const {
    if (empty()) return 0;
    // In unsigned arithmetic, which holds any span of 64-bit rowids.
    const std::uint64_t gaps = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    // The cap comes before the 1 is added, so the sum cannot wrap to 0: 2^64-1 gaps give 2^62.
    return std::min(gaps, kLargestSpan - 1) + 1;
}

std::size_t roomFor(const RowRange& run) {
    constexpr std::uint64_t kMostRoom = std::uint64_t{1} << 22;
    return static_cast<std::size_t>(std::min(run.span(), kMostRoom));
}

std::vector<RowRange> splitRange(const RowRange& all, std::uint64_t pieces) {
    if (all.empty() || pieces <= 1) return {all};
    // Rowids 1 to 10 in 3 pieces have 9 gaps and a width of 4: runs 1-4, 5-8 and 9-10.
    const std::uint64_t gaps =
        static_cast<std::uint64_t>(all.last) - static_cast<std::uint64_t>(all.first);
    // Rounded up, so that `pieces` runs cover the rows; never 0 wide.
    const std::uint64_t width = gaps / pieces + 1;
    std::vector<RowRange> runs;
    std::uint64_t offset = 0;
    for (;;) {
        const auto first =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(all.first) + offset);
        // Comparing the gaps left avoids computing offset + width, which could wrap.
        if (gaps - offset < width) {
            runs.push_back(RowRange{first, all.last});
            return runs;
        }
        runs.push_back(RowRange{
            first, static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + width - 1)});
        offset += width;
    }
}

}  // namespace orvreplay::fastload
