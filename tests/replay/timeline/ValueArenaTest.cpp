// The value arena: every text reads back as stored, whatever its length and
// wherever the chunks end, after arenas are joined and after they shrink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay/timeline/ValueArena.h"

namespace {

using orvreplay::ValueArena;
using orvreplay::ValueRef;

// Texts whose lengths cross the boundaries of the length bytes (127/128,
// 16383/16384), fill chunks to their last bytes and exceed a whole chunk.
std::vector<std::string> textsOfEveryLength() {
    // The loop adds forty texts of 40,000 to 78,883 bytes, with lengths 997 apart so that they end
    // at varied places in a chunk. The short text after the oversized ones shows that appending
    // goes on normally behind them. The last text passes its length, 14, explicitly: without it
    // the string would end at the nul after "with".
    std::vector<std::string> texts = {"",
                                      "a",
                                      std::string(127, 'b'),
                                      std::string(128, 'c'),
                                      std::string(16383, 'd'),
                                      std::string(16384, 'e')};
    for (int i = 0; i < 40; ++i) texts.push_back(std::string(40000 + i * 997, char('f' + i % 20)));
    texts.push_back(std::string(ValueArena::kChunkBytes, 'x'));
    texts.push_back(std::string(ValueArena::kChunkBytes + 5, 'y'));
    texts.push_back("after the large ones");
    texts.push_back(std::string("with\0nul bytes", 14));
    return texts;
}

// refs and texts are paired by index, so their sizes are asserted equal before the loop.
void expectTexts(const ValueArena& arena, const std::vector<ValueRef>& refs,
                 const std::vector<std::string>& texts) {
    ASSERT_EQ(refs.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(arena.text(refs[i]), texts[i]) << "text " << i;
        EXPECT_TRUE(arena.holds(arena.span(refs[i]))) << "text " << i;
    }
}

TEST(ValueArena, EveryTextReadsBackAsStored) {
    const std::vector<std::string> texts = textsOfEveryLength();
    ValueArena arena;
    std::vector<ValueRef> refs;
    for (const std::string& text : texts) {
        ValueRef ref = 0;
        ASSERT_TRUE(arena.append(text, ref));
        refs.push_back(ref);
    }
    expectTexts(arena, refs, texts);
    // The arena must use at least the bytes of the texts, and at most five more per text in total:
    // for these 50 texts, 250 bytes above their sum.
    std::size_t stored = 0;
    for (const std::string& text : texts) stored += text.size();
    EXPECT_GE(arena.used(), stored);
    EXPECT_LE(arena.used(), stored + 5 * texts.size());
    // References taken before the shrink must still read the same texts after it.
    arena.shrinkToFit();
    expectTexts(arena, refs, texts);
}

TEST(ValueArena, JoinedArenasKeepTheirTextsUnderTheAddedNumber) {
    const std::vector<std::string> texts = textsOfEveryLength();
    ValueArena first;
    ValueArena second;
    std::vector<ValueRef> firstRefs;
    std::vector<ValueRef> secondRefs;
    // Texts are dealt out alternately, even indexes to the first arena and odd ones to the second,
    // so text 5 becomes entry 2 of secondRefs.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ValueRef ref = 0;
        ASSERT_TRUE((i % 2 == 0 ? first : second).append(texts[i], ref));
        (i % 2 == 0 ? firstRefs : secondRefs).push_back(ref);
    }
    // References into the second arena mean nothing in the first until `added` is added to them;
    // those of the first stay as they were. The second arena is left empty.
    std::uint32_t added = 0;
    ASSERT_TRUE(first.absorb(second, added));
    EXPECT_TRUE(second.empty());
    // An entry appended after the join lands where it reads back too.
    ValueRef later = 0;
    ASSERT_TRUE(first.append("appended after the join", later));
    std::vector<ValueRef> refs;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Restores the original order: text 4 is firstRefs[2], text 5 is secondRefs[2] + added.
        refs.push_back(i % 2 == 0 ? firstRefs[i / 2] : secondRefs[i / 2] + added);
        expected.push_back(texts[i]);
    }
    refs.push_back(later);
    expected.push_back("appended after the join");
    expectTexts(first, refs, expected);
}

TEST(ValueArena, ASpanBeyondWhatItHoldsIsNotHeld) {
    ValueArena arena;
    ValueRef ref = 0;
    ASSERT_TRUE(arena.append("abc", ref));
    const orvreplay::ValueSpan span = arena.span(ref);
    EXPECT_TRUE(arena.holds(span));
    // Three ways to miss: a length running past the stored text, an offset in a chunk numbered 7
    // that this small arena lacks, and an arena with nothing in it, which does not hold even an
    // empty span.
    EXPECT_FALSE(arena.holds({span.offset, span.length + 5000}));
    EXPECT_FALSE(arena.holds({std::uint32_t{7} << ValueArena::kChunkBits, 1}));
    EXPECT_FALSE(ValueArena().holds({0, 0}));
}

}  // namespace
