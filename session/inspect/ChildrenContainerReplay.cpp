// The children of one array or object, read from its symbol when listed,
// a page at a time for an array.

#include "session/inspect/ChildrenContainerReplay.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "session/inspect/EvaluateNames.h"
#include "symbols/BaseScope.h"

namespace brisel::debug {

namespace {

// Elements read from the symbol at once while a listing streams: their
// values live only while their chunk is listed.
constexpr std::size_t kStreamedChunk = 65536;

// Caps a size at INT_MAX, since the fields of ChildCounts are int and a plain cast of a larger
// size could come out negative: 3000000000 gives 2147483647.
int countOf(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

ChildrenContainerReplay::ChildrenContainerReplay(std::shared_ptr<ObjectValue> value,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame,
                                                 std::optional<std::string> path)
    : value(std::move(value)), frame(std::move(frame)), path(std::move(path)) {}

void ChildrenContainerReplay::expand(VariableFactory& factory) {
    beginListing();
    list(factory, ObjectValue::expandSymbol(value->getSymbol()));
}

void ChildrenContainerReplay::expandPage(VariableFactory& factory, const VariablesPage& page) {
    // Only an array is paged by position here; the page of any other value is left to the base
    // class.
    if (!value->isArray()) {
        VariableContainerReplay::expandPage(factory, page);
        return;
    }
    expandIndexedPage(page, [&](std::size_t first, std::size_t count) {
        beginListing();
        listElements(factory, first, count);
    });
}

void ChildrenContainerReplay::listElements(VariableFactory& factory, std::size_t first,
                                           std::size_t count) {
    const auto& symbol = value->getSymbol();
    // Without streaming the range is expanded into one vector and goes through list. A value
    // without a symbol takes this way too, because the code below dereferences the symbol.
    if (!streaming() || !symbol) {
        list(factory, ObjectValue::expandSymbol(symbol, first, count));
        return;
    }
    // Made once for the whole range and lent to each chunk; it stays empty, and the elements get
    // no name, when there is no path or the factory gives none.
    std::optional<ElementNames> names;
    if (path && factory.givesEvaluateNames()) names.emplace(frame.get(), *path, *value);
    const auto& scope = symbol->childScope();
    // The reader carries the position from chunk to chunk: next is given a size only, so the
    // chunks have to be taken in order.
    tableSymbol::BaseScope::ListedReader reader(scope, first);
    const std::size_t listed = scope.listedCount();
    // Stops at the end of the listing or once count is used up. With first 0, count 150000 and
    // 200000 listed, the chunks are 65536, 65536 and 18928. A chunk is at most count, so the
    // subtraction cannot wrap.
    for (std::size_t at = first; at < listed && count > 0;) {
        const std::size_t chunk = std::min(count, kStreamedChunk);
        listChunk(factory, reader.next(chunk), names ? &*names : nullptr);
        at += chunk;
        count -= chunk;
    }
}

void ChildrenContainerReplay::listChunk(VariableFactory& factory,
                                        const std::vector<tableSymbol::BaseScope::Listed>& chunk,
                                        ElementNames* names) {
    for (const auto& entry : chunk) {
        const auto element = ObjectValue::createBySymbol(entry.symbol);
        std::optional<std::string> name;
        if (names) name = names->of(*entry.name, *element);
        appendValue(factory, frame, element, name);
    }
}

void ChildrenContainerReplay::list(VariableFactory& factory,
                                   const std::vector<std::shared_ptr<ObjectValue>>& children) {
    reserveListing(children.size());
    const bool named = path && factory.givesEvaluateNames();
    for (const auto& child : children) {
        std::optional<std::string> name;
        // A null child gets no name, as building one reads the child, but it is still passed to
        // appendValue.
        if (named && child)
            name = evaluateNameOf(frame.get(), childPath(*path, value->isArray(), child->getName()),
                                  *child);
        appendValue(factory, frame, child, name);
    }
}

ChildCounts childCountsOf(const ObjectValue& value) {
    ChildCounts counts;
    if (!value.getSymbol()) return counts;
    // The positions of the listing, which the pages cover.
    const std::size_t listed = value.getSymbol()->childScope().listedCount();
    // An array of 100 elements leaves indexed at 0; one of 101 sets it to 101.
    if (value.isArray() && listed > kElementsListedWhole) counts.indexed = countOf(listed);
    if (value.isObject()) counts.named = countOf(listed);
    return counts;
}

}  // namespace brisel::debug
