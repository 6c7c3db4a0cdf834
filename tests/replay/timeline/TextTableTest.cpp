// The table of distinct texts: each text gets one number, the first met the
// lowest, and reads back as added, also after the table stops adding and
// starts again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/timeline/TextTable.h"

namespace {

TEST(TextTable, EachTextHasOneNumberInTheOrderFirstMet) {
    orvreplay::TextTable table;
    std::vector<std::string> texts = {"", "LOCAL", "A", std::string("nul\0byte", 8), "local"};
    for (int i = 0; i < 100000; ++i) texts.push_back("[" + std::to_string(i) + "]");
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            std::uint32_t id = 0;
            ASSERT_TRUE(table.intern(texts[i], id));
            EXPECT_EQ(id, i) << texts[i];
        }
        EXPECT_EQ(table.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(table.text(static_cast<std::uint32_t>(i)), texts[i]);
        // The second round finds every text after the look-up was dropped.
        table.stopAdding();
    }
    std::uint32_t id = 0;
    ASSERT_TRUE(table.intern("new after the stop", id));
    EXPECT_EQ(id, texts.size());
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    ASSERT_TRUE(table.intern("LOCAL", id));
    EXPECT_EQ(id, 0u);
}

}  // namespace
