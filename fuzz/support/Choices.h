#pragma once
// The choices a fuzz target makes beside what the input describes (which
// moments to visit, which tuning to use), drawn from a generator seeded by
// the input's bytes: the same input always makes the same choices, so every
// finding replays.

#include <cstddef>
#include <cstdint>

namespace qxfuzz {

class Choices {
  public:
    Choices(const std::uint8_t* data, std::size_t size) {
        // FNV-1a over the input.
        state = 14695981039346656037ull;
        for (std::size_t i = 0; i < size; ++i) state = (state ^ data[i]) * 1099511628211ull;
    }

    // splitmix64.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // A number in [0, n); 0 when n is not positive.
    int below(int n) {
        return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n));
    }
    // True once in n times.
    bool oneIn(int n) { return below(n) == 0; }

  private:
    std::uint64_t state;
};

}  // namespace qxfuzz
