#include <gtest/gtest.h>

#include <cstddef>

#include "replay/timeline/ReallocBuffer.h"

namespace orvreplay {
namespace {

// Each value appended is a copy of an earlier one of the same buffer, read
// right before the buffer grows: it must survive the block moving.
TEST(ReallocBuffer, AppendsItsOwnValuesAcrossGrowth) {
    ReallocBuffer<long> values;
    values.push_back(7);
    for (std::size_t i = 1; i < 5000; ++i) values.push_back(values[i / 2]);
    ASSERT_EQ(values.size(), 5000U);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], 7) << i;
}

TEST(ReallocBuffer, GrowsUnsetAndShrinksKeepingWhatWasWritten) {
    ReallocBuffer<int> values;
    values.growTo(3000);
    ASSERT_EQ(values.size(), 3000U);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[values.size() - 1 - i] = static_cast<int>(i);
    values.truncate(10);
    values.shrinkToFit();
    ASSERT_EQ(values.capacity(), 10U);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(values[i], static_cast<int>(2999 - i));
}

// Room backed with memory ahead of its writes, large enough for whole pages
// and large pages: the values written before stay, the size does not move,
// and the room is there to fill.
TEST(ReallocBuffer, ReservingToFillKeepsValuesAndSize) {
    ReallocBuffer<long> values;
    for (long i = 0; i < 1000; ++i) values.push_back(i);
    const std::size_t wanted = std::size_t{3} << 20;
    values.reserveToFill(wanted);
    ASSERT_EQ(values.size(), 1000U);
    ASSERT_GE(values.capacity(), wanted);
    for (long i = 0; i < 1000; ++i) ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    for (std::size_t i = values.size(); i < wanted; ++i) values.push_back(static_cast<long>(i));
    EXPECT_EQ(values.capacity(), wanted);
    EXPECT_EQ(values.back(), static_cast<long>(wanted - 1));
}

}  // namespace
}  // namespace orvreplay
