#include "replay/timeline/VariableCache.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "replay/timeline/StableOrder.h"

namespace orvreplay {

namespace {

// Variable ids below this remember their last record (4 MiB at most); larger
// ones, rare and possibly hostile, always take the look-up by fields.
constexpr int kMostRememberedVariableIds = 1 << 20;
constexpr std::uint32_t kNoRecord = std::numeric_limits<std::uint32_t>::max();
// The value texts are copied into row order when more than one row in this
// many finds its text before the previous row's.
constexpr std::size_t kMostBackwardTexts = 8;

}  // namespace

VariableCache::VariableCache() { clear(); }

void VariableCache::clearRows() {
    ValueArena kept = std::move(valueArena);
    std::shared_ptr<const textutil::TextSource> source = std::move(textSource);
    clear();
    valueArena = std::move(kept);
    textSource = std::move(source);
}

void VariableCache::clear() {
    rows.clear();
    records.clear();
    recordIds.clear();
    lastRecordOfVariable.clear();
    valueArena.clear();
    textTable.clear();
    groups.clear();
    groups.shrinkToFit();
    groupsSorted = true;
    groupOpen = false;
    openKey = 0;
    openFirstRow = 0;
    internText(std::string_view());  // TextId 0 is the empty text
}

TextId VariableCache::internText(std::string_view text) {
    TextId id = 0;
    if (!textTable.intern(text, id)) throw std::length_error("the cache's texts are full");
    return id;
}

bool VariableCache::append(int timelineStartId, std::string_view modifier, std::string_view name,
                           std::string_view type, std::string_view valueAsString, int variableId,
                           int parentId, int treeLevel) {
    TextId modifierId = 0;
    TextId nameId = 0;
    TextId typeId = 0;
    if (!textTable.intern(modifier, modifierId) || !textTable.intern(name, nameId) ||
        !textTable.intern(type, typeId))
        return false;
    return appendInterned(timelineStartId, modifierId, nameId, typeId, valueAsString, variableId,
                          parentId, treeLevel);
}

bool VariableCache::appendInterned(int timelineStartId, TextId modifier, TextId name, TextId type,
                                   std::string_view valueAsString, int variableId, int parentId,
                                   int treeLevel) {
    if (rows.size() >= kMostRows) return false;
    ValueRef value = 0;
    if (!valueArena.append(valueAsString, value)) return false;
    const std::uint32_t record =
        recordOf(VariableRecord{modifier, name, type, treeLevel, variableId, parentId});
    return appendRecorded(timelineStartId, record, value);
}

std::uint32_t VariableCache::addRecord(const VariableRecord& record) {
    records.push_back(record);
    return static_cast<std::uint32_t>(records.size() - 1);
}

std::uint32_t VariableCache::recordOf(const VariableRecord& record) {
    const int variableId = record.variableId;
    const bool small = variableId >= 0 && variableId < kMostRememberedVariableIds;
    if (small && std::size_t(variableId) < lastRecordOfVariable.size()) {
        const std::uint32_t last = lastRecordOfVariable[variableId];
        if (last != kNoRecord && records[last] == record) return last;
    }
    std::uint32_t id;
    const auto known = recordIds.find(record);
    if (known != recordIds.end()) {
        id = known->second;
    } else {
        id = addRecord(record);
        recordIds.emplace(record, id);
    }
    if (small) {
        if (std::size_t(variableId) >= lastRecordOfVariable.size()) {
            lastRecordOfVariable.resize(std::size_t(variableId) + 1, kNoRecord);
        }
        lastRecordOfVariable[variableId] = id;
    }
    return id;
}

stackFrameStructDb VariableCache::rowOf(const StoredRow& stored) const {
    stackFrameStructDb row;
    // A record beyond the records (only an index file can hold one) reads
    // as an empty row.
    if (stored.record >= records.size()) return row;
    const VariableRecord& record = records[stored.record];
    row.modifier = record.modifier;
    row.name = record.name;
    row.type = record.type;
    row.valueAsString = valueArena.span(stored.value);
    row.parentId = record.parentId;
    row.treeLevel = record.treeLevel;
    row.variableId = record.variableId;
    return row;
}

void VariableCache::reserve(std::size_t steps, std::size_t rowCount) {
    groups.reserve(std::min(steps, kMostRows));
    rows.reserve(std::min(rowCount, kMostRows));
}

void VariableCache::openGroup(int step) {
    closeGroup();
    groupOpen = true;
    openKey = step;
    openFirstRow = static_cast<std::uint32_t>(rows.size());
}

void VariableCache::closeGroup() {
    if (!groupOpen) return;
    const auto count = static_cast<std::uint32_t>(rows.size() - openFirstRow);
    if (groupsSorted && !groups.empty() && groups.back().step >= openKey) groupsSorted = false;
    groups.push_back(Group{openKey, openFirstRow, count});
    groupOpen = false;
}

void VariableCache::indexGroups() {
    if (groupsSorted) return;
    // A step that comes back after other steps replaces its earlier group
    // (the later group wins); the earlier rows stay, unreferenced. Placed
    // by step rather than compared: a recording stored out of order has a
    // group per step in any order.
    ReallocBuffer<std::uint32_t> keys;
    keys.growTo(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        keys[i] = static_cast<std::uint32_t>(groups[i].step) ^ 0x80000000U;
    const ReallocBuffer<std::uint32_t> order = orderByKeys(keys.data(), keys.size());
    keys = ReallocBuffer<std::uint32_t>();
    ReallocBuffer<Group> sorted;
    sorted.reserve(groups.size());
    std::size_t keptRows = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const bool lastOfStep =
            i + 1 == order.size() || groups[order[i + 1]].step != groups[order[i]].step;
        if (!lastOfStep) continue;
        sorted.push_back(groups[order[i]]);
        keptRows += groups[order[i]].rowCount;
    }
    groups = std::move(sorted);
    groupsSorted = true;
    // The rows follow their groups, so that a walk over the steps reads
    // them front to back; the rows of replaced groups go.
    ReallocBuffer<StoredRow> laid;
    laid.reserveToFill(keptRows);
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (i + kAhead < groups.size())
            __builtin_prefetch(rows.data() + groups[i + kAhead].firstRow);
        Group& group = groups[i];
        const auto first = static_cast<std::uint32_t>(laid.size());
        laid.append(rows.data() + group.firstRow, group.rowCount);
        group.firstRow = first;
    }
    rows = std::move(laid);
}

void VariableCache::layValuesInRowOrder() {
    // Rows that mostly find their texts further on need no copy.
    std::size_t backwards = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) backwards += rows[i].value < rows[i - 1].value;
    if (backwards <= rows.size() / kMostBackwardTexts) return;
    // Texts that several rows share would be copied for each; the copy is
    // given up once it outgrows the arena, which is then kept as it is.
    const std::size_t budget = valueArena.used();
    constexpr std::size_t kAhead = 16;
    ValueArena laid;
    std::vector<ValueRef> moved(rows.size());
    constexpr std::size_t kRowsBetweenChecks = 4096;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + kAhead < rows.size()) valueArena.prefetch(rows[i + kAhead].value);
        if (!laid.copyEntry(valueArena, rows[i].value, moved[i])) return;
        if (i % kRowsBetweenChecks == 0 && laid.used() > budget) return;
    }
    if (laid.used() > budget) return;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].value = moved[i];
    valueArena = std::move(laid);
}

void VariableCache::finishLoad() {
    closeGroup();
    recordIds.clear();
    recordIds.rehash(0);
    textTable.stopAdding();
    lastRecordOfVariable = std::vector<std::uint32_t>();
    records.shrinkToFit();
    indexGroups();
    groups.shrinkToFit();
    rows.shrinkToFit();
    layValuesInRowOrder();
    valueArena.shrinkToFit();
}

VariableCache::Rows VariableCache::rowsAt(int timelineStartId) const {
    const Group* found = nullptr;
    if (groupsSorted) {
        std::size_t hint = 0;
        return seekRows(timelineStartId, hint);
    } else {
        // Still loading: the latest group of the step counts.
        for (std::size_t i = groups.size(); i-- > 0;) {
            if (groups[i].step == timelineStartId) {
                found = &groups[i];
                break;
            }
        }
    }
    if (found == nullptr) return Rows{};
    return rowsOf(*found);
}

VariableCache::Rows VariableCache::rowsOf(const Group& group) const {
    if (!rows.holds(group.firstRow, group.rowCount)) return Rows{};
    const StoredRow* first = rows.span(group.firstRow, group.rowCount);
    return Rows(first, first + group.rowCount, this);
}

VariableCache::Rows VariableCache::seekRows(int timelineStartId, std::size_t& hint) const {
    if (!groupsSorted) return rowsAt(timelineStartId);
    const std::size_t count = groups.size();
    std::size_t from = 0;
    std::size_t to = count;
    if (hint <= count && (hint == 0 || groups[hint - 1].step < timelineStartId)) {
        // Every group before the hint comes before the step: gallop forward
        // from it, so that a step just after the last one costs a probe or two
        // whether it has rows or not.
        std::size_t reach = 1;
        while (hint + reach <= count && groups[hint + reach - 1].step < timelineStartId) reach *= 2;
        from = hint + reach / 2;
        to = std::min(hint + reach, count);
    }
    // The first group of the range not before the step, reading only the
    // groups probed (their blocks, when read from an index file).
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        if (groups[middle].step < timelineStartId) {
            from = middle + 1;
        } else {
            to = middle;
        }
    }
    hint = from;
    if (from == count || groups[from].step != timelineStartId) return Rows{};
    return rowsOf(groups[from]);
}

std::string_view VariableCache::text(TextId id) const {
    return id < textTable.size() ? textTable.text(id) : std::string_view();
}

std::string VariableCache::valueText(ValueSpan span) const {
    if (!valueArena.holds(span)) return std::string();
    if (!span.deferred()) return std::string(valueArena.text(span));
    const auto deferred = deferredValue(span);
    return deferred ? deferred->read() : std::string();
}

std::shared_ptr<const textutil::DeferredText> VariableCache::deferredValue(ValueSpan span) const {
    if (!span.deferred() || !textSource || !valueArena.holds(span)) return nullptr;
    auto deferred = std::make_shared<textutil::DeferredText>();
    deferred->source = textSource;
    deferred->length = span.size();
    valueArena.deferredAt(span, deferred->place, deferred->hash);
    return deferred;
}

bool VariableCache::valueIs(ValueSpan span, std::string_view text) const {
    if (span.size() != text.size()) return false;
    if (!span.deferred() && valueArena.holds(span)) return valueArena.text(span) == text;
    return valueText(span) == text;
}

bool VariableCache::sameValue(ValueSpan a, ValueSpan b) const {
    if (a.size() != b.size()) return false;
    if (!a.deferred() && !b.deferred()) {
        if (!valueArena.holds(a) || !valueArena.holds(b)) return valueText(a) == valueText(b);
        return valueArena.text(a) == valueArena.text(b);
    }
    if (a.deferred() && b.deferred() && valueArena.holds(a) && valueArena.holds(b)) {
        std::uint64_t placeA = 0;
        std::uint64_t hashA = 0;
        std::uint64_t placeB = 0;
        std::uint64_t hashB = 0;
        valueArena.deferredAt(a, placeA, hashA);
        valueArena.deferredAt(b, placeB, hashB);
        if (placeA == placeB) return true;
        const bool known = hashA != textutil::kUnknownHash && hashB != textutil::kUnknownHash;
        if (known && hashA != hashB) return false;
    }
    // Equal lengths and hashes, or one text held and one deferred: read and compared.
    return valueText(a) == valueText(b);
}

std::size_t VariableCache::bytes() const {
    std::size_t total = rows.capacity() * sizeof(StoredRow) + groups.capacity() * sizeof(Group) +
                        records.capacity() * sizeof(VariableRecord) + valueArena.bytes() +
                        lastRecordOfVariable.capacity() * sizeof(std::uint32_t);
    // A hash node per record while loading.
    return total + textTable.heapBytes() + recordIds.size() * 48;
}

}  // namespace orvreplay
