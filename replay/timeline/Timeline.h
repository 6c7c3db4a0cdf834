#pragma once
// replay/timeline/: the loaded recording, immutable once loaded, and its
// indexes (Timeline, VariableCache, ValueChanges, TimestampText,
// ReallocBuffer). Nothing here reads a database or moves.
//
// The timeline of one replayed execution: loaded once, never changed
// afterwards, and read by both threads without locks.
//
// How the replay's pieces fit together
// ------------------------------------
// Timeline     every moment of the execution in the order the replay walks
//              it (source, function, line, stack level, TIMELINEID,
//              TIMESTAMP), each moment's caller and the first moment of its
//              activation, so the call stack at any moment is a walk of its
//              depth; the sorted moments of every (recorded source, line);
//              the sorted moments at which every recorded variable changes;
//              and the variable changes themselves, grouped by the step from
//              which they hold.
// Position     the moment the replay stands at (-1 before the first moment).
// SymbolState  the replayed program's variables at the position, as applying
//              every moment's changes forward from the first one leaves them.
//              Moving forward applies the next moment's changes; each applied
//              change keeps what it replaced (the journal), so a step back
//              undoes it.
// Checkpoints  a compact copy of the symbol state every K moments, in parts
//              shared between checkpoints while unchanged. A long jump
//              restores the nearest checkpoint at or before the target (the
//              parts that differ from the state) and moves forward from
//              there.
// The state at moment k is the same however k was reached: stepping
// forward from the start, stepping back from later, or jumping.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "replay/timeline/Column.h"
#include "replay/timeline/ReallocBuffer.h"
#include "replay/timeline/TextTable.h"
#include "replay/timeline/VariableCache.h"

namespace orvreplay {

// A position on the timeline: the index of a moment in replay order.
using Moment = std::int32_t;
constexpr Moment kBeforeFirstMoment = -1;

// Index of an interned source or function name.
using NameId = std::uint32_t;

// A moment's TIMESTAMP: an integer (milliseconds since the epoch, as the
// recording server writes it) or any other value, kept as its text.
struct Timestamp {
    bool isInteger = false;
    std::int64_t millis = 0;
    std::string_view text;  // the value's text when it is not an integer
};

// A run of moments in ascending order.
class MomentSpan {
  public:
    MomentSpan() = default;
    MomentSpan(const Moment* first, std::size_t count) : first(first), count(count) {}
    const Moment* begin() const { return first; }
    const Moment* end() const { return first + count; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    Moment operator[](std::size_t i) const { return first[i]; }

  private:
    const Moment* first = nullptr;
    std::size_t count = 0;
};

class Timeline {
  public:
    Timeline() = default;
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    Moment size() const { return static_cast<Moment>(lines.size()); }
    bool empty() const { return lines.empty(); }
    bool contains(Moment m) const { return m >= 0 && m < size(); }

    // --- one moment (m must be a moment of the timeline)
    NameId sourceName(Moment m) const { return frameNamesOf(m).source; }
    NameId functionName(Moment m) const { return frameNamesOf(m).function; }
    // The moment's (source, function) pair as a number: equal numbers, equal
    // pairs.
    std::uint32_t frame(Moment m) const { return frameOf[m]; }
    int line(Moment m) const { return lines[m]; }
    int stackLevel(Moment m) const { return levels[m]; }
    int timelineId(Moment m) const { return timelineIds[m]; }
    Timestamp timestamp(Moment m) const;
    // The moment of the frame below this moment's frame (the caller as the
    // stack shows it), or kBeforeFirstMoment for the outermost frame.
    Moment caller(Moment m) const {
        // Always an earlier moment, so that a walk down the stack ends.
        const Moment c = callers[m];
        return c < m ? c : kBeforeFirstMoment;
    }
    // The first moment of the activation this moment belongs to: the moment
    // that entered its stack level, which later moments at the same level
    // and returns to that level continue.
    Moment activationStart(Moment m) const {
        const Moment a = activations[m];
        return a >= 0 && a <= m ? a : m;
    }

    // --- names
    std::string_view text(NameId id) const;
    std::optional<NameId> findName(std::string_view text) const;

    // --- indexes
    // The moments that executed a line of a recorded source, ascending.
    MomentSpan momentsAtLine(NameId source, int line) const;
    // The lines of a recorded source that some moment executed, ascending.
    std::vector<int> linesOf(NameId source) const;
    // The recorded sources some moment ran in, each once, in the order
    // their first frame was met.
    std::vector<NameId> sources() const;
    // The moments at which rows of a recorded variable (its Variable ID) take
    // effect, ascending; a moment appears once per row it applies. The first
    // look-up builds the index (only the time-travel mode asks), and a
    // look-up from another thread meanwhile waits for it.
    MomentSpan changesOfVariable(int variableId) const;
    // Builds the index behind changesOfVariable now, if no look-up has.
    void indexChanges() const;
    // Why that index is empty although rows were applied (too many of them
    // to number); empty when it is whole. Read once it is built.
    const std::string& changeIndexLimit() const {
        indexChanges();
        return variableIndexLimit;
    }
    static constexpr std::size_t kMostIndexedRows = std::size_t{0xFFFFFFFE};

    // --- variable changes
    const VariableCache& changes() const { return variableChanges; }
    // The rows applied at a moment: those whose step is its TIMELINEID.
    VariableCache::Rows changesAt(Moment m) const { return variableChanges.rowsAt(timelineIds[m]); }

    // Bytes held by the per-moment arrays and the line index (the variable
    // changes are counted apart).
    std::size_t momentBytes() const;
    std::size_t changeIndexBytes() const;
    // What the load gives the timeline to hold: the moments, the names and
    // the variable changes (the index of the changes, built on a first
    // look-up, is counted apart).
    std::size_t bytes() const;

    // Where the arrays are held: their heap blocks, or an index image.
    bool isIndexed() const { return image != nullptr; }
    const IndexImage* indexImage() const { return image.get(); }

  private:
    friend class TimelineBuilder;
    friend class TimelineSections;

    struct FrameNames {
        NameId source;
        NameId function;
    };
    const FrameNames& frameNamesOf(Moment m) const {
        static constexpr FrameNames kNone{0, 0};
        const std::uint32_t frame = frameOf[m];
        return frame < frameNames.size() ? frameNames[frame] : kNone;
    }
    bool timestampIsText(Moment m) const {
        const auto i = static_cast<std::size_t>(m);
        return (textTimestamps[i / 64] >> (i % 64) & 1) != 0;
    }

    struct LineKey {
        NameId source;
        int line;
        std::uint32_t first;  // into lineMoments
        std::uint32_t count;
    };
    struct VariableKey {
        int variableId;
        std::uint32_t first;  // into variableMoments
        std::uint32_t count;
    };

    // Per moment; grown in place and never zero-filled (ReallocBuffer.h).
    Column<std::uint32_t> frameOf;  // index into frameNames
    Column<int> lines;
    Column<int> levels;
    Column<int> timelineIds;
    Column<std::int64_t> timestamps;       // millis, or the NameId of the text
    Column<std::uint64_t> textTimestamps;  // a bit per moment: its timestamp is a text
    Column<Moment> callers;
    Column<Moment> activations;

    // (source, function) pairs met, and the interned names (found by text
    // for the whole session).
    Column<FrameNames> frameNames;
    TextTable names;

    Column<LineKey> lineKeys;  // sorted by (source, line)
    Column<Moment> lineMoments;
    // The index of the variable changes, built once by the first look-up
    // (or read with the rest from an index file).
    void indexVariables() const;
    mutable std::once_flag variablesIndexed;
    mutable Column<VariableKey> variableKeys;  // sorted by variableId
    mutable Column<Moment> variableMoments;
    mutable std::string variableIndexLimit;

    VariableCache variableChanges;
    // The index image the arrays are views of; none in a session from memory.
    std::shared_ptr<const IndexImage> image;
};

// Builds a timeline from the rows of the recording, in replay order. The
// loaders feed it; nothing else creates a Timeline.
class TimelineBuilder {
  public:
    TimelineBuilder();

    // One moment of the timeline statement, in its order. A TIMESTAMP that
    // is not an integer is given by its text. A moment whose line does not
    // fit 32 bits is skipped (the first one skipped is logged): the editor
    // counts lines in 32 bits, and a wrapped line would show and stop on
    // another line.
    void addMoment(std::string_view sourceName, std::string_view functionName, std::int64_t line,
                   int stackLevel, int timelineId, const Timestamp& timestamp);
    // The same in two parts, for a loader that adds many moments of one
    // frame: the frame of a (source, function) pair, once, then each moment.
    std::uint32_t frameOf(std::string_view sourceName, std::string_view functionName);
    void addMoment(std::uint32_t frame, std::int64_t line, int stackLevel, int timelineId,
                   const Timestamp& timestamp);
    // The moments skipped for a line beyond 32 bits.
    std::size_t skippedMoments() const { return skipped; }
    Moment momentCount() const { return static_cast<Moment>(timeline->lines.size()); }
    // Room for this many moments, so that adding them never copies the ones
    // added before.
    void reserveMoments(std::size_t count);

    // The variable changes, appended in the order of the variable load.
    VariableCache& changes() { return timeline->variableChanges; }

    // Forgets the moments added, and the names, frames and call stack they
    // made (not the variable changes): for a loader that adds them again in
    // another order.
    void restartMoments();
    // Closes the moments (none is added afterwards): gives back spare
    // capacity and indexes the lines. A
    // loader may call it once the moments are added, while another thread
    // still loads the changes, which it does not touch; finish() does it
    // otherwise.
    void finishMoments();
    // Computes what is left of the indexes; the builder is spent. The index
    // of the variable changes waits for its first look-up.
    std::shared_ptr<const Timeline> finish();

  private:
    NameId intern(std::string_view text);
    void linkCaller(int stackLevel);
    void indexLines();

    std::unique_ptr<Timeline> timeline;
    // The call stack after the last moment added: a moment per level, in
    // increasing level (linkCaller).
    std::vector<Moment> stack;
    std::unordered_map<std::uint64_t, std::uint32_t> frameIds;
    bool momentsFinished = false;
    std::size_t skipped = 0;
};

}  // namespace orvreplay
