/*
 * Sorts by placing rather than comparing: one counting pass over the key's offset from the
 * smallest key, or two passes over its 16-bit halves when the offsets spread too wide. The second
 * pass reads the order left by the first.
 */
#include "replay/timeline/StableOrder.h"

#include <algorithm>

namespace orvreplay {

namespace {

constexpr std::uint64_t kCountsPerKey = 4;
constexpr std::uint64_t kCountsSlack = 1 << 16;

// Places each index by the key bits that `digit` extracts; `from` gives the
// indices in their order so far (null: 0, 1, ... count - 1).
template <typename Digit>
ReallocBuffer<std::uint32_t> countingPass(const std::uint32_t* from, std::size_t count,
                                          std::size_t digits, Digit&& digit) {
    const auto indexAt = [&](std::size_t i) {
        return from != nullptr ? from[i] : static_cast<std::uint32_t>(i);
    };
    ReallocBuffer<std::uint32_t> starts;
    starts.growTo(digits + 1);
    std::fill(starts.begin(), starts.end(), 0U);
    // Counting one place further on makes the running sum below give where each digit starts. Keys
    // 5, 3, 5 have digits 2, 0, 2: starts becomes 0, 1, 1, 3 and the result is 1, 0, 2.
    for (std::size_t i = 0; i < count; ++i) ++starts[digit(indexAt(i)) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    ReallocBuffer<std::uint32_t> placed;
    placed.growTo(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t index = indexAt(i);
        placed[starts[digit(index)]++] = index;
    }
    return placed;
}

}  // namespace

ReallocBuffer<std::uint32_t> orderByKeys(const std::uint32_t* keys, std::size_t count) {
    if (count == 0) return {};
    const auto [low, high] = std::minmax_element(keys, keys + count);
    const std::uint32_t base = *low;
    // In 64 bits, since keys 0 and 4294967295 span 4294967296.
    const std::uint64_t span = std::uint64_t{*high} - base + 1;
    if (span <= kCountsPerKey * count + kCountsSlack) {
        return countingPass(nullptr, count, static_cast<std::size_t>(span),
                            [&](std::uint32_t i) { return keys[i] - base; });
    }
    // Low half first: the second pass, being stable, keeps this order among equal high halves.
    const ReallocBuffer<std::uint32_t> byLow = countingPass(
        nullptr, count, 1 << 16, [&](std::uint32_t i) { return (keys[i] - base) & 0xffff; });
    return countingPass(byLow.data(), count, 1 << 16,
                        [&](std::uint32_t i) { return (keys[i] - base) >> 16; });
}

}  // namespace orvreplay
