// The spill area: while a scope lives, large arrays live in its file; their
// values survive the dropping of their pages, growth in place and moves to
// another block; an area that is full, or that cannot be made, leaves the
// arrays on the heap with their values; the disk space of every block is
// given back when its array goes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "replay/timeline/ReallocBuffer.h"
#include "replay/timeline/SpillArea.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::ReallocBuffer;
using orvreplay::SpillArea;

SpillArea::Setting settingIn(const std::string& folder) {
    SpillArea::Setting setting;
    setting.folder = folder;
    setting.leastBlockBytes = 4096;
    setting.mostBytes = std::size_t{64} << 20;
    setting.mostResidentBytes = 0;  // pages dropped at every look
    return setting;
}

// A value that differs at every index.
std::uint64_t valueAt(std::size_t i) { return i * 0x9E3779B97F4A7C15ULL + 7; }

void fill(ReallocBuffer<std::uint64_t>& buffer, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) buffer.push_back(valueAt(i));
}

std::size_t firstWrong(const ReallocBuffer<std::uint64_t>& buffer, std::size_t count) {
    if (buffer.size() != count) return buffer.size();
    for (std::size_t i = 0; i < count; ++i)
        if (buffer[i] != valueAt(i)) return i;
    return count;
}

TEST(SpillArea, ArraysFilledInAScopeLiveInTheFileAndKeepTheirValuesThroughDrops) {
    const SpillArea::Scope scope(settingIn(testsupport::testTmpDir()));
    ReallocBuffer<std::uint64_t> first;
    ReallocBuffer<std::uint64_t> second;
    // Two arrays growing in turn: each growth of one moves it past the other.
    for (std::size_t step = 0; step < 8; ++step) {
        fill(first, step * 20000, (step + 1) * 20000);
        fill(second, step * 15000, (step + 1) * 15000);
        SpillArea::trim();
    }
    EXPECT_TRUE(first.isSpilled());
    EXPECT_TRUE(second.isSpilled());
    EXPECT_EQ(firstWrong(first, 160000), 160000u);
    EXPECT_EQ(firstWrong(second, 120000), 120000u);
    first.truncate(1000);
    first.shrinkToFit();
    SpillArea::trim();
    EXPECT_EQ(firstWrong(first, 1000), 1000u);
    // A copy is an array of its own, in the area too.
    const ReallocBuffer<std::uint64_t> copy(second);
    second = ReallocBuffer<std::uint64_t>();
    EXPECT_EQ(firstWrong(copy, 120000), 120000u);
}

TEST(SpillArea, TheDiskSpaceOfEveryBlockIsGivenBackWithItsArray) {
    ReallocBuffer<std::uint64_t> kept;
    {
        const SpillArea::Scope scope(settingIn(testsupport::testTmpDir()));
        ReallocBuffer<std::uint64_t> array;
        fill(array, 0, 100000);
        EXPECT_GE(SpillArea::blockBytes(), 100000 * sizeof(std::uint64_t));
        array = ReallocBuffer<std::uint64_t>();
        EXPECT_EQ(SpillArea::blockBytes(), 0u);
        fill(kept, 0, 50000);
    }
    // The area outlives its scope while an array of it lives, which grows
    // on (in its block, or back on the heap) with its values.
    EXPECT_TRUE(kept.isSpilled());
    EXPECT_GE(SpillArea::blockBytes(), 50000 * sizeof(std::uint64_t));
    fill(kept, 50000, 400000);
    EXPECT_EQ(firstWrong(kept, 400000), 400000u);
    kept = ReallocBuffer<std::uint64_t>();
    EXPECT_EQ(SpillArea::blockBytes(), 0u);
}

TEST(SpillArea, SmallArraysAndArraysOutsideAScopeStayOnTheHeap) {
    ReallocBuffer<std::uint64_t> before;
    fill(before, 0, 100000);
    EXPECT_FALSE(before.isSpilled());
    const SpillArea::Scope scope(settingIn(testsupport::testTmpDir()));
    ReallocBuffer<std::uint64_t> small;
    fill(small, 0, 100);
    EXPECT_FALSE(small.isSpilled());
    fill(before, 100000, 200000);
    EXPECT_TRUE(before.isSpilled()) << "an array that grows large in a scope moves to the area";
    EXPECT_EQ(firstWrong(before, 200000), 200000u);
}

TEST(SpillArea, AFullAreaOrOneThatCannotBeMadeLeavesTheArraysOnTheHeap) {
    struct Case {
        const char* name;
        std::string folder;
        std::size_t mostBytes;
    };
    const std::vector<Case> cases = {
        {"full", testsupport::testTmpDir(), std::size_t{1} << 20},
        {"no folder", testsupport::testTmpDir() + "/missing", std::size_t{64} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpillArea::Setting setting = settingIn(c.folder);
        setting.mostBytes = c.mostBytes;
        const SpillArea::Scope scope(setting);
        ReallocBuffer<std::uint64_t> array;
        fill(array, 0, 400000);  // 3.2 MB: more than the full area holds
        EXPECT_FALSE(array.isSpilled());
        EXPECT_EQ(firstWrong(array, 400000), 400000u);
    }
}

}  // namespace
