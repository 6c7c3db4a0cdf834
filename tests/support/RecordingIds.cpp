#include "tests/support/RecordingIds.h"

#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

// A 64-bit mix (the finaliser of a well-known hash): every input bit moves
// about half the output bits.
std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

constexpr int kRounds = 4;

}  // namespace

IdSource IdSource::counting() { return IdSource(Kind::Counting); }

IdSource IdSource::sharing(std::shared_ptr<std::int64_t> counter) {
    IdSource source(Kind::Sharing);
    source.counter = std::move(counter);
    return source;
}

IdSource IdSource::shuffled(std::int64_t count, std::uint64_t seed) {
    IdSource source(Kind::Shuffled);
    source.count = count;
    source.seed = seed;
    // The smallest domain of 2^(2h) values that holds count: a walk
    // through it finds an index below count within four tries on average.
    while ((std::int64_t{1} << (2 * source.halfBits)) < count) ++source.halfBits;
    return source;
}

std::int64_t IdSource::next() {
    switch (kind) {
        case Kind::Counting:
            return ++taken;
        case Kind::Sharing:
            ++taken;
            return (*counter)++;
        case Kind::Shuffled:
            if (taken >= count) throw std::logic_error("more ids asked for than were shuffled");
            return shuffledAt(taken++) + 1;
    }
    return 0;
}

// A Feistel network is a permutation of its domain; walking it from an
// index until the result falls below count permutes 0..count-1.
std::int64_t IdSource::shuffledAt(std::int64_t index) const {
    const std::uint64_t halfMask = (std::uint64_t{1} << halfBits) - 1;
    std::uint64_t value = static_cast<std::uint64_t>(index);
    do {
        std::uint64_t left = value >> halfBits;
        std::uint64_t right = value & halfMask;
        for (int round = 0; round < kRounds; ++round) {
            const std::uint64_t next = left ^ (mixed(right ^ (seed + round)) & halfMask);
            left = right;
            right = next;
        }
        value = (left << halfBits) | right;
    } while (value >= static_cast<std::uint64_t>(count));
    return static_cast<std::int64_t>(value);
}

}  // namespace testsupport
