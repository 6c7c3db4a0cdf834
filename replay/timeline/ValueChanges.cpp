#include "replay/timeline/ValueChanges.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace orvreplay {

namespace {

// A chain of parents longer than this is damaged (SymbolState keeps no
// deeper nesting); the walk up gives up there, and on a loop.
constexpr int kMaxChainLength = 1000;
constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();
const char* const kNil = "NIL";

bool isElementName(const std::string_view name) { return !name.empty() && name.front() == '['; }

// The variable and every Variable ID recorded under it, at any depth, from
// the parents of the recorded rows; sorted.
std::vector<int> variablesUnder(const VariableCache& cache, int root) {
    std::vector<std::pair<int, int>> children;  // (parent, member)
    for (std::size_t i = 0; i < cache.variableRecordCount(); ++i) {
        const VariableRecord& record = cache.variableRecord(i);
        if (record.parentId != 0) children.emplace_back(record.parentId, record.variableId);
    }
    std::sort(children.begin(), children.end());
    children.erase(std::unique(children.begin(), children.end()), children.end());
    // Each id once, so that a loop of parents (a damaged recording) ends.
    std::unordered_set<int> seen = {root};
    std::vector<int> found = {root};
    for (std::size_t next = 0; next < found.size(); ++next) {
        const int parent = found[next];
        auto child = std::lower_bound(children.begin(), children.end(),
                                      std::make_pair(parent, std::numeric_limits<int>::min()));
        for (; child != children.end() && child->first == parent; ++child) {
            if (seen.insert(child->second).second) found.push_back(child->second);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

ValueChanges::ValueChanges(std::shared_ptr<const Timeline> timeline)
    : timeline(std::move(timeline)) {
    // The moments of each variable's rows first: the values as they stood
    // (valueAt) look them up, and its limit holds for this index too.
    this->timeline->indexChanges();
    build();
}

ValueChanges::ValueChanges(std::shared_ptr<const Timeline> timeline, int root)
    : timeline(std::move(timeline)), restricted(true) {
    kept = variablesUnder(this->timeline->changes(), root);
    build();
}

bool ValueChanges::recorded(int variableId) const {
    if (restricted) return ids.find(variableId) != IdTable::kNone;
    return !timeline->changesOfVariable(variableId).empty();
}

ValueChanges::ValueChanges(std::shared_ptr<const Timeline> timeline, Arrays arrays)
    : timeline(std::move(timeline)), held(std::move(arrays)) {
    this->timeline->indexChanges();
    for (std::uint32_t number = 0; number < held.firstRows.size(); ++number) {
        if (ids.add(held.firstRows[number].id) != number)
            throw std::invalid_argument("value changes: a Variable ID twice");
    }
    check();
}

// The look-ups trust a run to lie in the changes, its changes to be of
// moments of the timeline, and the ids to be numbered: what a damaged
// file could break (the texts' spans are checked where they are read).
void ValueChanges::check() const {
    const std::size_t count = held.tops.size();
    const TopKey* keys = held.tops.span(0, count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!held.changes.holds(keys[i].first, keys[i].count) ||
            (i > 0 && keys[i - 1].top >= keys[i].top))
            throw std::invalid_argument("value changes: a run outside the changes");
    }
}

// Calls visit(moment, row, number, before) for every row whose text differs
// from the one applied before it for the same id (number: the id's in ids;
// before: the text it replaces, length kNoRow for none), in the order the
// replay applies them. The first pass numbers the ids and learns their
// parents.
template <typename Visit>
void ValueChanges::scanChanges(bool first, const Visit& visit) {
    const VariableCache& cache = timeline->changes();
    // The value span each id holds, by its number; length kNoRow before
    // its first row.
    std::vector<ValueSpan> lastValue(ids.size(), ValueSpan{0, kNoRow});
    std::size_t hint = 0;
    for (Moment m = 0; m < timeline->size(); ++m) {
        for (const stackFrameStructDb& row : cache.rowsAt(timeline->timelineId(m), hint)) {
            if (!keeps(row.variableId)) continue;
            const std::uint32_t number = first ? ids.add(row.variableId) : ids.find(row.variableId);
            if (number == lastValue.size()) {
                lastValue.push_back(ValueSpan{0, kNoRow});
                held.firstRows.push_back(FirstRow{row.variableId, false, 0, 0});
            }
            if (first && row.isMember() && !held.firstRows[number].member)
                held.firstRows[number] = FirstRow{row.variableId, true, row.parentId, row.name};
            ValueSpan& held = lastValue[number];
            const bool changed = held.length == kNoRow ? !cache.valueIs(row.valueAsString, kNil)
                                                       : !cache.sameValue(row.valueAsString, held);
            if (changed) visit(m, row, number, held);
            held = row.valueAsString;
        }
    }
}

// Two passes: the first counts each variable's changes, the second writes
// each change straight into the run of its top (the variable at the top of
// its chain of parents), laid out in between in order of the top's id. A
// run stays in timeline order, and no second copy of the changes is held.
void ValueChanges::build() {
    // The moments of each variable's rows (valueAt) are not waited for by
    // the index of one variable: their limit is the whole index's to tell.
    if (!restricted && !timeline->changeIndexLimit().empty()) {
        held.refusal = timeline->changeIndexLimit();
        return;
    }
    std::vector<std::uint32_t> perVariable;  // by id number
    std::size_t total = 0;
    scanChanges(true, [&](Moment, const stackFrameStructDb&, std::uint32_t number, ValueSpan) {
        if (number >= perVariable.size()) perVariable.resize(number + 1, 0);
        ++perVariable[number];
        ++total;
    });
    if (total > kMostChanges) {
        held.refusal = "the recording has " + std::to_string(total) +
                       " value changes, more than the " + std::to_string(kMostChanges) +
                       " that histories and data breakpoints can index";
        return;
    }
    perVariable.resize(ids.size(), 0);
    // Each id's top, numbered; the tops in order of their ids.
    IdTable topIds;
    std::vector<std::uint32_t> topOfNumber(ids.size(), IdTable::kNone);
    std::vector<int> topIdOf;           // by top number
    std::vector<std::uint32_t> counts;  // by top number
    for (std::uint32_t number = 0; number < ids.size(); ++number) {
        if (perVariable[number] == 0) continue;
        const int top = topOf(variableIdOf(number));
        const std::uint32_t t = topIds.add(top);
        if (t == counts.size()) {
            counts.push_back(0);
            topIdOf.push_back(top);
        }
        counts[t] += perVariable[number];
        topOfNumber[number] = t;
    }
    std::vector<std::uint32_t> byId(counts.size());
    for (std::uint32_t t = 0; t < byId.size(); ++t) byId[t] = t;
    std::sort(byId.begin(), byId.end(),
              [&](std::uint32_t a, std::uint32_t b) { return topIdOf[a] < topIdOf[b]; });
    std::vector<std::uint32_t> next(counts.size());
    std::uint32_t offset = 0;
    for (const std::uint32_t t : byId) {
        held.tops.push_back(TopKey{topIdOf[t], offset, counts[t]});
        next[t] = offset;
        offset += counts[t];
    }
    held.changes.growTo(total);
    scanChanges(false, [&](Moment m, const stackFrameStructDb& row, std::uint32_t number,
                           ValueSpan before) {
        held.changes[next[topOfNumber[number]]++] =
            Change{m, row.variableId, before, row.valueAsString};
    });
}

const ValueChanges::FirstRow* ValueChanges::firstRowOf(int variableId) const {
    const std::uint32_t number = ids.find(variableId);
    return number == IdTable::kNone ? nullptr : &held.firstRows[number];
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
    const TopKey* keys = held.tops.span(0, held.tops.size());
    const TopKey* end = keys + held.tops.size();
    const auto key = std::lower_bound(keys, end, top,
                                      [](const TopKey& k, int wanted) { return k.top < wanted; });
    if (key == end || key->top != top) return {nullptr, nullptr};
    const Change* first = held.changes.span(key->first, key->count);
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
    return held.changes.capacity() * sizeof(Change) + held.tops.capacity() * sizeof(TopKey) +
           ids.bytes() + held.firstRows.capacity() * sizeof(FirstRow);
}

}  // namespace orvreplay
