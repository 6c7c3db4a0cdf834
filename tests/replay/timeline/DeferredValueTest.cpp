// Value texts left where they were recorded: a row reads its text from the
// source when asked, two such texts count as equal when their place or
// their content is the same (read only when length and hash agree), and a
// symbol keeps one unread until its value is asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "common/DeferredText.h"
#include "replay/timeline/VariableCache.h"
#include "symbols/Symbol.h"

namespace {

using orvreplay::ValueRef;
using orvreplay::ValueSpan;
using orvreplay::VariableCache;

// Texts by place, counting the reads.
class CountingSource : public textutil::TextSource {
  public:
    explicit CountingSource(std::map<std::uint64_t, std::string> texts) : texts(std::move(texts)) {}
    std::string read(std::uint64_t place, std::uint32_t, std::uint64_t) const override {
        ++reads;
        const auto found = texts.find(place);
        return found == texts.end() ? std::string() : found->second;
    }
    mutable std::atomic<int> reads{0};

  private:
    std::map<std::uint64_t, std::string> texts;
};

std::uint64_t hashOf(const std::string& text) {
    return textutil::textHash(text.data(), text.size());
}

TEST(DeferredValue, ReadWhenAskedAndComparedByPlaceOrContent) {
    const std::string first(5000, 'x');
    const std::string second(5000, 'y');
    auto source = std::make_shared<CountingSource>(
        std::map<std::uint64_t, std::string>{{10, first}, {11, first}, {12, second}});
    VariableCache cache;
    cache.setTextSource(source);
    ValueRef refs[5] = {};
    ASSERT_TRUE(cache.values().appendDeferred(10, 5000, hashOf(first), refs[0]));
    ASSERT_TRUE(cache.values().appendDeferred(11, 5000, hashOf(first), refs[1]));
    ASSERT_TRUE(cache.values().appendDeferred(12, 5000, hashOf(second), refs[2]));
    ASSERT_TRUE(cache.values().append(first, refs[3]));
    ASSERT_TRUE(cache.values().append("short", refs[4]));
    const std::uint32_t record =
        cache.addRecord({cache.internText("LOCAL"), cache.internText("DOC"),
                         cache.internText("Character"), 0, 1, 0});
    for (const ValueRef ref : refs) ASSERT_TRUE(cache.appendRecorded(1, record, ref));
    cache.finishLoad();
    std::vector<ValueSpan> spans;
    for (const auto& row : cache.rowsAt(1)) spans.push_back(row.valueAsString);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_TRUE(spans[0].deferred());
    EXPECT_FALSE(spans[3].deferred());

    // The same place, or different hashes: decided without reading.
    EXPECT_TRUE(cache.sameValue(spans[0], spans[0]));
    EXPECT_FALSE(cache.sameValue(spans[0], spans[2]));
    EXPECT_FALSE(cache.sameValue(spans[0], spans[4]));
    EXPECT_EQ(source->reads.load(), 0);
    // Equal hashes at two places, and a held text against a deferred one: read.
    EXPECT_TRUE(cache.sameValue(spans[0], spans[1]));
    EXPECT_TRUE(cache.sameValue(spans[3], spans[0]));
    EXPECT_GT(source->reads.load(), 0);

    EXPECT_EQ(cache.valueText(spans[2]), second);
    EXPECT_EQ(cache.valueText(spans[4]), "short");
    EXPECT_TRUE(cache.valueIs(spans[4], "short"));
    EXPECT_FALSE(cache.valueIs(spans[0], "short"));

    // A symbol holds the deferred text unread until its value is asked for.
    tableSymbol::Symbol symbol("DOC", tableSymbol::Local);
    symbol.setValue(cache.deferredValue(spans[2]));
    const int before = source->reads.load();
    ASSERT_TRUE(symbol.deferredValue());
    EXPECT_EQ(source->reads.load(), before);
    EXPECT_EQ(symbol.getValue(), second);
    EXPECT_EQ(source->reads.load(), before + 1);
    symbol.setValue(std::string("held"));
    EXPECT_FALSE(symbol.deferredValue());
    EXPECT_EQ(symbol.getValue(), "held");
}

}  // namespace
