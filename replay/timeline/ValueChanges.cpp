#include "replay/timeline/ValueChanges.h"

#include <algorithm>
#include <limits>

namespace orvreplay {

namespace {

// A chain of parents longer than this is damaged (SymbolState keeps no
// deeper nesting); the walk up gives up there, and on a loop.
constexpr int kMaxChainLength = 1000;
constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
const char* const kNil = "NIL";

bool isElementName(const std::string_view name) { return !name.empty() && name.front() == '['; }

}  // namespace

ValueChanges::ValueChanges(std::shared_ptr<const Timeline> timeline)
    : timeline(std::move(timeline)) {
    // The moments of each variable's rows first: the values as they stood
    // (valueAt) look them up, and its limit holds for this index too.
    this->timeline->indexChanges();
    collect();
    groupByTop();
}

// One pass over the rows in the order the replay applies them, keeping the
// rows whose text differs from the one applied before for the same id.
void ValueChanges::collect() {
    if (!timeline->changeIndexLimit().empty()) {
        refusal = timeline->changeIndexLimit();
        return;
    }
    const VariableCache& cache = timeline->changes();
    // The value span each id holds, by its number; length kNoRow before
    // its first row.
    std::vector<ValueSpan> lastValue;
    std::size_t hint = 0;
    for (Moment m = 0; m < timeline->size(); ++m) {
        for (const stackFrameStructDb& row : cache.rowsAt(timeline->timelineId(m), hint)) {
            const std::uint32_t number = ids.add(row.variableId);
            if (number == lastValue.size()) {
                lastValue.push_back(ValueSpan{0, kNoRow});
                firstRows.emplace_back();
            }
            if (row.isMember() && !firstRows[number].member)
                firstRows[number] = FirstRow{true, row.parentId, row.name};
            ValueSpan& held = lastValue[number];
            const std::string_view text = cache.value(row);
            const bool changed = held.length == kNoRow ? text != kNil : text != viewOf(held);
            if (changed) {
                if (changes.size() == kMostChanges) {
                    refusal = "the recording has more than " + std::to_string(kMostChanges) +
                              " value changes, more than histories and data breakpoints can "
                              "index";
                    changes = {};
                    return;
                }
                changes.push_back(Change{m, row.variableId, held, row.valueAsString});
            }
            held = row.valueAsString;
        }
    }
    changes.shrink_to_fit();
}

// A counting sort by top, so that each top's run stays in timeline order.
void ValueChanges::groupByTop() {
    std::vector<int> topOfNumber(ids.size(), 0);
    std::vector<bool> known(ids.size(), false);
    IdTable topIds;
    std::vector<std::uint32_t> topNumbers;  // of each change
    std::vector<int> topIdOf;               // by top number
    std::vector<std::uint32_t> counts;      // by top number
    topNumbers.reserve(changes.size());
    for (const Change& change : changes) {
        const std::uint32_t number = ids.find(change.variableId);
        if (!known[number]) {
            topOfNumber[number] = topOf(change.variableId);
            known[number] = true;
        }
        const std::uint32_t top = topIds.add(topOfNumber[number]);
        if (top == counts.size()) {
            counts.push_back(0);
            topIdOf.push_back(topOfNumber[number]);
        }
        ++counts[top];
        topNumbers.push_back(top);
    }
    std::vector<std::uint32_t> byId(counts.size());
    for (std::uint32_t t = 0; t < byId.size(); ++t) byId[t] = t;
    std::sort(byId.begin(), byId.end(),
              [&](std::uint32_t a, std::uint32_t b) { return topIdOf[a] < topIdOf[b]; });
    std::vector<std::uint32_t> next(counts.size());
    std::uint32_t offset = 0;
    for (const std::uint32_t t : byId) {
        tops.push_back(TopKey{topIdOf[t], offset, counts[t]});
        next[t] = offset;
        offset += counts[t];
    }
    std::vector<Change> grouped(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) grouped[next[topNumbers[i]]++] = changes[i];
    changes = std::move(grouped);
}

const ValueChanges::FirstRow* ValueChanges::firstRowOf(int variableId) const {
    const std::uint32_t number = ids.find(variableId);
    return number == IdTable::kNone ? nullptr : &firstRows[number];
}

int ValueChanges::topOf(int variableId) const {
    int at = variableId;
    for (int steps = 0; steps < kMaxChainLength; ++steps) {
        const FirstRow* first = firstRowOf(at);
        if (first == nullptr || !first->member || first->parent == 0 || first->parent == variableId)
            return at;
        at = first->parent;
    }
    return at;
}

std::pair<const ValueChanges::Change*, const ValueChanges::Change*> ValueChanges::runOf(
    int top) const {
    const auto key = std::lower_bound(tops.begin(), tops.end(), top,
                                      [](const TopKey& k, int wanted) { return k.top < wanted; });
    if (key == tops.end() || key->top != top) return {nullptr, nullptr};
    const Change* first = changes.data() + key->first;
    return {first, first + key->count};
}

bool ValueChanges::isUnder(int entry, int variableId, std::string* path) const {
    std::vector<int> chain;
    int at = entry;
    for (int steps = 0; steps < kMaxChainLength && at != variableId; ++steps) {
        chain.push_back(at);
        const FirstRow* first = firstRowOf(at);
        if (first == nullptr || !first->member || first->parent == 0) return false;
        at = first->parent;
    }
    if (at != variableId) return false;
    if (path != nullptr) {
        path->clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const FirstRow* first = firstRowOf(*it);
            const std::string_view text = first == nullptr || !first->member
                                              ? std::string_view()
                                              : timeline->changes().text(first->name);
            if (!isElementName(text)) path->push_back(':');
            path->append(text);
        }
    }
    return true;
}

std::vector<Moment> ValueChanges::changesOf(int variableId) const {
    std::vector<Moment> moments;
    const auto [first, last] = runOf(topOf(variableId));
    for (const Change* c = first; c != last; ++c) {
        if (!moments.empty() && moments.back() == c->moment) continue;
        if (c->variableId == variableId || isUnder(c->variableId, variableId, nullptr))
            moments.push_back(c->moment);
    }
    return moments;
}

std::optional<ChangeDetail> ValueChanges::detailAt(int variableId, Moment moment) const {
    const auto [first, last] = runOf(topOf(variableId));
    if (first == nullptr) return std::nullopt;
    const Change* at = std::lower_bound(
        first, last, moment, [](const Change& c, Moment wanted) { return c.moment < wanted; });
    for (; at != last && at->moment == moment; ++at) {
        ChangeDetail detail;
        if (!isUnder(at->variableId, variableId, &detail.path)) continue;
        detail.moment = moment;
        detail.before = at->before.length == kNoRow ? kNil : std::string(viewOf(at->before));
        detail.after = std::string(viewOf(at->after));
        return detail;
    }
    return std::nullopt;
}

HeldValue ValueChanges::valueAt(int variableId, Moment moment) const {
    HeldValue held;
    const MomentSpan rows = timeline->changesOfVariable(variableId);
    const Moment* after = std::upper_bound(rows.begin(), rows.end(), moment);
    if (after == rows.begin()) return held;
    const Moment last = *(after - 1);
    const VariableCache& cache = timeline->changes();
    for (const stackFrameStructDb& row : timeline->changesAt(last)) {
        if (row.variableId != variableId) continue;
        held.text = std::string(cache.value(row));
        held.kind = std::string(cache.text(row.type));
    }
    return held;
}

std::string_view ValueChanges::viewOf(const ValueSpan& span) const {
    stackFrameStructDb row;
    row.valueAsString = span;
    return timeline->changes().value(row);
}

std::size_t ValueChanges::bytes() const {
    return changes.capacity() * sizeof(Change) + tops.capacity() * sizeof(TopKey) + ids.bytes() +
           firstRows.capacity() * sizeof(FirstRow);
}

}  // namespace orvreplay
