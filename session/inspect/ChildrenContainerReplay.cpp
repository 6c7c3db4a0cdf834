// The children of one array or object, read from its symbol when listed,
// a page at a time for an array.

#include "session/inspect/ChildrenContainerReplay.h"

#include <climits>
#include <utility>

#include "symbols/BaseScope.h"

namespace brisel::debug {

namespace {

int countOf(std::size_t count) {
    return count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

}  // namespace

ChildrenContainerReplay::ChildrenContainerReplay(std::shared_ptr<ObjectValue> value,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame)
    : value(std::move(value)), frame(std::move(frame)) {}

void ChildrenContainerReplay::expand(VariableFactory& factory) {
    list(factory, ObjectValue::expandSymbol(value->getSymbol()));
}

void ChildrenContainerReplay::expandPage(VariableFactory& factory, const VariablesPage& page) {
    if (!value->isArray()) {
        VariableContainerReplay::expandPage(factory, page);
        return;
    }
    expandIndexedPage(factory, page, [&](std::size_t first, std::size_t count) {
        list(factory, ObjectValue::expandSymbol(value->getSymbol(), first, count));
    });
}

void ChildrenContainerReplay::list(VariableFactory& factory,
                                   const std::vector<std::shared_ptr<ObjectValue>>& children) {
    variables.clear();
    variables.reserve(children.size());
    for (const auto& child : children) appendValue(factory, frame, child);
}

ChildCounts childCountsOf(const ObjectValue& value) {
    ChildCounts counts;
    if (!value.getSymbol()) return counts;
    // The positions of the listing, which the pages cover.
    const std::size_t listed = value.getSymbol()->getChildScope()->listedCount();
    if (value.isArray() && listed > kElementsListedWhole) counts.indexed = countOf(listed);
    if (value.isObject()) counts.named = countOf(listed);
    return counts;
}

}  // namespace brisel::debug
