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
    collect();
    groupByTop();
    // Built here, off the request thread: the values as they stood
    // (valueAt) look a variable's rows up in it.
    this->timeline->indexChanges();
}

// One pass over the rows in the order the replay applies them, keeping the
// rows whose text differs from the one applied before for the same id.
void ValueChanges::collect() {
    const VariableCache& cache = timeline->changes();
    // The value span each id holds; length kNoRow before its first row.
    std::unordered_map<int, ValueSpan> lastValue;
    changes.reserve(std::min(cache.rowCount(), kMaxChangesKept));
    std::size_t hint = 0;
    for (Moment m = 0; m < timeline->size(); ++m) {
        for (const stackFrameStructDb& row : cache.rowsAt(timeline->timelineId(m), hint)) {
            if (row.isMember() && parentOf.emplace(row.variableId, row.parentId).second)
                nameOf.emplace(row.variableId, row.name);
            ValueSpan& held =
                lastValue.try_emplace(row.variableId, ValueSpan{0, kNoRow}).first->second;
            const bool changed = held.length == kNoRow ? !cache.valueIs(row.valueAsString, kNil)
                                                       : !cache.sameValue(row.valueAsString, held);
            if (changed && changes.size() < kMaxChangesKept)
                changes.push_back(Change{m, row.variableId, held, row.valueAsString});
            held = row.valueAsString;
        }
    }
}

// Stable, so that each top's run stays in timeline order.
void ValueChanges::groupByTop() {
    std::unordered_map<int, int> topMemo;
    std::vector<std::pair<int, std::uint32_t>> order;
    order.reserve(changes.size());
    for (std::uint32_t i = 0; i < changes.size(); ++i) {
        const int id = changes[i].variableId;
        auto top = topMemo.find(id);
        if (top == topMemo.end()) top = topMemo.emplace(id, topOf(id)).first;
        order.emplace_back(top->second, i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Change> grouped;
    grouped.reserve(changes.size());
    for (const auto& [top, index] : order) {
        if (tops.empty() || tops.back().top != top)
            tops.push_back(TopKey{top, static_cast<std::uint32_t>(grouped.size()), 0});
        ++tops.back().count;
        grouped.push_back(changes[index]);
    }
    changes = std::move(grouped);
}

int ValueChanges::topOf(int variableId) const {
    int at = variableId;
    for (int steps = 0; steps < kMaxChainLength; ++steps) {
        const auto parent = parentOf.find(at);
        if (parent == parentOf.end() || parent->second == 0 || parent->second == variableId)
            return at;
        at = parent->second;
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
        const auto parent = parentOf.find(at);
        if (parent == parentOf.end() || parent->second == 0) return false;
        at = parent->second;
    }
    if (at != variableId) return false;
    if (path != nullptr) {
        path->clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto name = nameOf.find(*it);
            const std::string_view text =
                name == nameOf.end() ? std::string_view() : timeline->changes().text(name->second);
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
        detail.before = at->before.length == kNoRow ? kNil : textOf(at->before);
        detail.after = textOf(at->after);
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
        held.text = cache.valueText(row);
        held.kind = std::string(cache.text(row.type));
    }
    return held;
}

std::string ValueChanges::textOf(const ValueSpan& span) const {
    return timeline->changes().valueText(span);
}

std::size_t ValueChanges::bytes() const {
    // Hash nodes cost about 32 bytes beyond their entries.
    return changes.capacity() * sizeof(Change) + tops.capacity() * sizeof(TopKey) +
           (parentOf.size() + nameOf.size()) * 48;
}

}  // namespace orvreplay
