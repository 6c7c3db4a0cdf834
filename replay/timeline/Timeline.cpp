/*
 * Turns moments, added one by one in replay order, into per-moment arrays, and answers look-ups
 * over them through sorted keys that each point at a run of moments. Adding a moment links it to
 * its caller at once; closing the moments trims the arrays and builds the line index, while the
 * index of variable changes waits for its first use. Both indexes are made the same way: count the
 * entries per key, turn the counts into offsets, fill the runs in moment order, then sort the
 * keys. A look-up is a binary search for the key and returns a view of its run.
 */
#include "replay/timeline/Timeline.h"

#include <algorithm>
#include <limits>
#include <string>

#include "common/LogRecord.h"
#include "replay/timeline/IdTable.h"

namespace orvreplay {

namespace {

// Rows applied at several moments (moments sharing a TIMELINEID) are
// indexed once per moment; a damaged recording that multiplies them beyond
// this many entries, or twice its rows, gets no index, saying why.
constexpr std::size_t kFewestIndexedRowsRefused = std::size_t{1} << 26;

template <typename T>
std::size_t bytesOf(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}
template <typename T>
std::size_t bytesOf(const Column<T>& v) {
    return v.capacity() * sizeof(T);
}

// The first element of a sorted column not before `wanted` (`before` says
// whether an element comes before it): a binary search that touches only
// the blocks it reads.
template <typename T, typename Key, typename Before>
std::size_t lowerBound(const Column<T>& column, const Key& wanted, Before before) {
    // Elements before first all come before wanted, and those from first + count on do not. In 2,
    // 5, 9 with 5 wanted, the middle 5 is kept as a candidate, then 2 is passed over, and the
    // result is 1; the column's size means no such element.
    std::size_t first = 0;
    std::size_t count = column.size();
    while (count > 0) {
        const std::size_t half = count / 2;
        if (before(column[first + half], wanted)) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

}  // namespace

Timestamp Timeline::timestamp(Moment m) const {
    Timestamp stamp;
    // The bit decides how the stored number is read: as milliseconds, or as the NameId of an
    // interned text. The text is a view of the names' bytes, so it must not outlive the timeline.
    if (timestampIsText(m)) {
        stamp.text = text(static_cast<NameId>(timestamps[m]));
    } else {
        stamp.isInteger = true;
        stamp.millis = timestamps[m];
    }
    return stamp;
}

std::string_view Timeline::text(NameId id) const {
    return id < names.size() ? names.text(id) : std::string_view();
}

// Works after the load too, because finishMoments leaves the names' slots in place.
std::optional<NameId> Timeline::findName(std::string_view text) const {
    std::uint32_t id = 0;
    if (!names.find(text, id)) return std::nullopt;
    return id;
}

MomentSpan Timeline::momentsAtLine(NameId source, int line) const {
    const std::size_t at = lowerBound(lineKeys, std::make_pair(source, line),
                                      [](const LineKey& k, const std::pair<NameId, int>& wanted) {
                                          return std::make_pair(k.source, k.line) < wanted;
                                      });
    if (at == lineKeys.size()) return MomentSpan();
    const LineKey key = lineKeys[at];
    // The search stops at the first pair not before the wanted one, which may be the next line or
    // another source, so the key is compared again. A run that reaches outside lineMoments also
    // reads as no moments.
    if (key.source != source || key.line != line || !lineMoments.holds(key.first, key.count))
        return MomentSpan();
    return MomentSpan(lineMoments.span(key.first, key.count), key.count);
}

std::vector<int> Timeline::linesOf(NameId source) const {
    std::vector<int> result;
    // Comparing the source alone lands on its first key; its lines follow in ascending order
    // because the keys are sorted by source, then line.
    std::size_t at = lowerBound(lineKeys, source,
                                [](const LineKey& k, NameId wanted) { return k.source < wanted; });
    for (; at < lineKeys.size() && lineKeys[at].source == source; ++at)
        result.push_back(lineKeys[at].line);
    return result;
}

std::vector<NameId> Timeline::sources() const {
    std::vector<NameId> result;
    // One flag per name, as a source is a NameId. A source has a frame for each of its functions,
    // so it can come up many times here but is returned once.
    std::vector<bool> met(names.size(), false);
    for (std::size_t f = 0; f < frameNames.size(); ++f) {
        const NameId source = frameNames[f].source;
        if (source >= met.size() || met[source]) continue;
        met[source] = true;
        result.push_back(source);
    }
    return result;
}

void Timeline::indexChanges() const {
    // Threads that arrive during the build wait for it and then see its result. If the build
    // throws, the flag stays unset and the next look-up tries again.
    std::call_once(variablesIndexed, [this] { indexVariables(); });
}

MomentSpan Timeline::changesOfVariable(int variableId) const {
    indexChanges();
    // Read as constants: the members are mutable for their first look-up only.
    const Column<VariableKey>& keys = variableKeys;
    const Column<Moment>& moments = variableMoments;
    const std::size_t at = lowerBound(
        keys, variableId, [](const VariableKey& k, int wanted) { return k.variableId < wanted; });
    if (at == keys.size()) return MomentSpan();
    const VariableKey key = keys[at];
    // An unknown variable gives an empty span, and so does each variable when indexVariables
    // refused to build the index.
    if (key.variableId != variableId || !moments.holds(key.first, key.count)) return MomentSpan();
    return MomentSpan(moments.span(key.first, key.count), key.count);
}

std::size_t Timeline::momentBytes() const {
    return bytesOf(frameOf) + bytesOf(lines) + bytesOf(levels) + bytesOf(timelineIds) +
           bytesOf(timestamps) + bytesOf(textTimestamps) + bytesOf(callers) + bytesOf(activations) +
           bytesOf(lineKeys) + bytesOf(lineMoments) + bytesOf(frameNames) + names.heapBytes();
}

std::size_t Timeline::bytes() const {
    // The names are counted with the moments (their table and its look-up).
    return momentBytes() + variableChanges.bytes() + sizeof(Timeline);
}

// Asking for the size builds the index when no look-up has, so the first call can take as long as
// the build.
std::size_t Timeline::changeIndexBytes() const {
    indexChanges();
    return bytesOf(variableKeys) + bytesOf(variableMoments);
}

// --- building

TimelineBuilder::TimelineBuilder() : timeline(std::make_unique<Timeline>()) {}

NameId TimelineBuilder::intern(std::string_view text) {
    NameId id = 0;
    // Beyond 4 GiB of names (a damaged recording), a name reads as the first.
    if (!timeline->names.intern(text, id)) return 0;
    return id;
}

// The limit is tested here as well as in the other addMoment, so that a moment past it leaves no
// new name or frame behind.
void TimelineBuilder::addMoment(std::string_view sourceName, std::string_view functionName,
                                std::int64_t line, int stackLevel, int timelineId,
                                const Timestamp& timestamp) {
    // Moments are numbered by a 32-bit index; a recording beyond that is
    // replayed up to there.
    if (timeline->lines.size() >= static_cast<std::size_t>(std::numeric_limits<Moment>::max()))
        return;
    addMoment(frameOf(sourceName, functionName), line, stackLevel, timelineId, timestamp);
}

std::uint32_t TimelineBuilder::frameOf(std::string_view sourceName, std::string_view functionName) {
    const NameId source = intern(sourceName);
    const NameId function = intern(functionName);
    // Source in the high half, function in the low: source 1 with function 2 gives 0x100000002, so
    // no two pairs share a key.
    const std::uint64_t key = (static_cast<std::uint64_t>(source) << 32) | function;
    auto frame = frameIds.find(key);
    if (frame == frameIds.end()) {
        // The frame's number is its place in frameNames, so it is taken before the push_back
        // below.
        frame =
            frameIds.emplace(key, static_cast<std::uint32_t>(timeline->frameNames.size())).first;
        timeline->frameNames.push_back(Timeline::FrameNames{source, function});
    }
    return frame->second;
}

// The frame must come from frameOf, called since the last restartMoments; its number is not
// checked here.
void TimelineBuilder::addMoment(std::uint32_t frame, std::int64_t line, int stackLevel,
                                int timelineId, const Timestamp& timestamp) {
    if (timeline->lines.size() >= static_cast<std::size_t>(std::numeric_limits<Moment>::max()))
        return;
    // Tested before anything is changed, so a skipped moment leaves the arrays in step and the
    // call stack as it was.
    if (line < std::numeric_limits<int>::min() || line > std::numeric_limits<int>::max()) {
        if (skipped++ == 0) {
            qxlog::error("the moment of TIMELINEID " + std::to_string(timelineId) + " in " +
                         std::string(timeline->text(timeline->frameNames[frame].source)) +
                         " is skipped: its SOURCELINE " + std::to_string(line) +
                         " does not fit 32 bits (every other such moment is skipped too)");
        }
        return;
    }
    // Must come before the pushes below: linkCaller takes the present length of lines as the new
    // moment's index.
    linkCaller(stackLevel);
    timeline->frameOf.push_back(frame);
    timeline->lines.push_back(static_cast<int>(line));
    timeline->levels.push_back(stackLevel);
    timeline->timelineIds.push_back(timelineId);
    const std::size_t m = timeline->timelineIds.size() - 1;
    // A new word is opened every 64 moments: moment 64 adds the second word and moment 70, if its
    // timestamp is a text, sets bit 6 of it.
    if (m % 64 == 0) timeline->textTimestamps.push_back(0);
    if (!timestamp.isInteger) timeline->textTimestamps.back() |= std::uint64_t{1} << (m % 64);
    timeline->timestamps.push_back(
        timestamp.isInteger ? timestamp.millis : static_cast<std::int64_t>(intern(timestamp.text)));
}

void TimelineBuilder::reserveMoments(std::size_t count) {
    timeline->frameOf.reserveToFill(count);
    timeline->lines.reserveToFill(count);
    timeline->levels.reserveToFill(count);
    timeline->timelineIds.reserveToFill(count);
    timeline->timestamps.reserveToFill(count);
    // One word per 64 moments, rounded up: 130 moments need 3.
    timeline->textTimestamps.reserve(count / 64 + 1);
    timeline->callers.reserveToFill(count);
    timeline->activations.reserveToFill(count);
}

// Names and frames go together with the moments, so NameIds and frame numbers handed out before no
// longer hold and the loader must call frameOf again. To be called before finishMoments, whose
// mark is not taken back.
void TimelineBuilder::restartMoments() {
    Timeline& t = *timeline;
    t.frameOf.clear();
    t.lines.clear();
    t.levels.clear();
    t.timelineIds.clear();
    t.timestamps.clear();
    t.textTimestamps.clear();
    t.callers.clear();
    t.activations.clear();
    t.frameNames.clear();
    t.names.clear();
    frameIds.clear();
    stack.clear();
}

void TimelineBuilder::finishMoments() {
    // finish calls this again when a loader already has; the second call does nothing.
    if (momentsFinished) return;
    momentsFinished = true;
    timeline->frameOf.shrinkToFit();
    timeline->lines.shrinkToFit();
    timeline->levels.shrinkToFit();
    timeline->timelineIds.shrinkToFit();
    timeline->timestamps.shrinkToFit();
    timeline->textTimestamps.shrinkToFit();
    timeline->callers.shrinkToFit();
    timeline->activations.shrinkToFit();
    indexLines();
    frameIds.clear();
    stack = std::vector<Moment>();
}

// The load of the changes must be over by now, on whichever thread it ran. The timeline leaves the
// builder here, so calls that reach into it, such as changes or momentCount, are no longer
// allowed.
std::shared_ptr<const Timeline> TimelineBuilder::finish() {
    timeline->variableChanges.finishLoad();
    finishMoments();
    return std::shared_ptr<const Timeline>(timeline.release());
}

// The call stack as the replay rebuilds it moment by moment: a moment
// replaces every frame at or above its level and sits on top of the rest,
// so the stack holds one frame per level, in increasing level. The frame
// just below is the moment's caller; a moment that replaces a frame of its
// own level continues that frame's activation. Linked as each moment is
// added, while the arrays it reads are still in the cache.
void TimelineBuilder::linkCaller(int stackLevel) {
    // Levels 1, 2, 3, 2 show the rule: the last moment, 3, pops moments 2 and 1, takes over moment
    // 1's activation and has moment 0 as its caller.
    const auto m = static_cast<Moment>(timeline->lines.size());
    Moment replaced = kBeforeFirstMoment;
    while (!stack.empty() && timeline->levels[stack.back()] >= stackLevel) {
        replaced = stack.back();
        stack.pop_back();
    }
    // The last frame popped has the lowest level of those removed, so it alone can match. With
    // levels 1, 3, 2 the frame popped is of level 3, and the new moment starts an activation of
    // its own.
    const bool sameLevel =
        replaced != kBeforeFirstMoment && timeline->levels[replaced] == stackLevel;
    const Moment activation = sameLevel ? timeline->activations[replaced] : m;
    timeline->activations.push_back(activation);
    timeline->callers.push_back(stack.empty() ? kBeforeFirstMoment : stack.back());
    stack.push_back(m);
}

void TimelineBuilder::indexLines() {
    // Dense numbering of the (source, line) pairs, then a counting sort of
    // the moments by pair: two passes, no per-pair allocation.
    std::unordered_map<std::uint64_t, std::uint32_t> keyOf;
    ReallocBuffer<std::uint32_t> momentKey;
    momentKey.growTo(static_cast<std::size_t>(timeline->size()));
    std::vector<Timeline::LineKey> keys;
    for (Moment m = 0; m < timeline->size(); ++m) {
        const NameId source = timeline->sourceName(m);
        const int line = timeline->lines[m];
        // The line goes through 32 unsigned bits so that the sign of a negative line does not
        // spread into the source's half.
        const std::uint64_t packed =
            (static_cast<std::uint64_t>(source) << 32) | static_cast<std::uint32_t>(line);
        auto known = keyOf.find(packed);
        if (known == keyOf.end()) {
            known = keyOf.emplace(packed, static_cast<std::uint32_t>(keys.size())).first;
            keys.push_back(Timeline::LineKey{source, line, 0, 0});
        }
        momentKey[m] = known->second;
        ++keys[known->second].count;
    }
    // Counts 3, 1, 2 become first places 0, 3, 4.
    std::uint32_t offset = 0;
    for (auto& key : keys) {
        key.first = offset;
        offset += key.count;
    }
    timeline->lineMoments.growTo(static_cast<std::size_t>(timeline->size()));
    std::vector<std::uint32_t> filled(keys.size(), 0);
    // Walking the moments in order fills each run in ascending order, which MomentSpan promises
    // its readers.
    for (Moment m = 0; m < timeline->size(); ++m) {
        const std::uint32_t k = momentKey[m];
        timeline->lineMoments[keys[k].first + filled[k]++] = m;
    }
    // Only after the runs are filled, since momentKey refers to the keys by their place before
    // sorting. The runs stay where they are; each key carries its own offset along.
    std::sort(keys.begin(), keys.end(), [](const Timeline::LineKey& a, const Timeline::LineKey& b) {
        return std::make_pair(a.source, a.line) < std::make_pair(b.source, b.line);
    });
    ReallocBuffer<Timeline::LineKey> sortedKeys;
    sortedKeys.append(keys.data(), keys.size());
    timeline->lineKeys = std::move(sortedKeys);
}

// Runs once, under indexChanges. Moments that share a TIMELINEID each count the rows of that step,
// so 3 such moments with 5 rows make 15 entries.
void Timeline::indexVariables() const {
    IdTable ids;
    std::vector<Timeline::VariableKey> keys;  // by the number ids gives
    const VariableCache& changes = variableChanges;
    std::size_t applied = 0;
    std::size_t hint = 0;
    for (Moment m = 0; m < size(); ++m) {
        for (const stackFrameStructDb& row : changes.rowsAt(timelineIds[m], hint)) {
            const std::uint32_t number = ids.add(row.variableId);
            // A number equal to keys.size() belongs to a variable met for the first time; the keys
            // rely on ids numbering new variables 0, 1, 2 and so on.
            if (number == keys.size()) keys.push_back(Timeline::VariableKey{row.variableId, 0, 0});
            ++keys[number].count;
            ++applied;
        }
    }
    // Refused whole rather than cut short: the index would outgrow the rows
    // loaded, or the 32 bits that number its entries.
    const std::size_t most =
        std::min(kMostIndexedRows, std::max(kFewestIndexedRowsRefused, 2 * changes.rowCount()));
    // With 10 million rows the limit is 67108864 entries, with 50 million rows it is 100 million,
    // and it stops at kMostIndexedRows. On refusal both columns stay empty and the reason is kept
    // for changeIndexLimit; no later look-up tries again.
    if (applied > most) {
        variableIndexLimit = "the recording applies its variable rows " + std::to_string(applied) +
                             " times, more than the " + std::to_string(most) +
                             " that the index of value changes takes";
        return;
    }
    std::uint32_t offset = 0;
    for (auto& key : keys) {
        key.first = offset;
        offset += key.count;
    }
    variableMoments.growTo(applied);
    std::vector<std::uint32_t> filled(keys.size(), 0);
    hint = 0;
    // This second walk has to meet the very rows the first one counted, or a run would spill into
    // its neighbour; the changes must therefore be fully loaded before the first look-up.
    for (Moment m = 0; m < size(); ++m) {
        for (const stackFrameStructDb& row : changes.rowsAt(timelineIds[m], hint)) {
            const std::uint32_t k = ids.find(row.variableId);
            variableMoments[keys[k].first + filled[k]++] = m;
        }
    }
    // Sorted last, because ids.find gives places in the unsorted keys.
    std::sort(keys.begin(), keys.end(),
              [](const Timeline::VariableKey& a, const Timeline::VariableKey& b) {
                  return a.variableId < b.variableId;
              });
    ReallocBuffer<Timeline::VariableKey> sortedKeys;
    sortedKeys.append(keys.data(), keys.size());
    variableKeys = std::move(sortedKeys);
}

}  // namespace orvreplay
