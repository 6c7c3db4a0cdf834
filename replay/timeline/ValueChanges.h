#pragma once
// Where every recorded value changed: built once from a loaded timeline,
// then read by any thread without locks.
//
// A change is a variable row whose value text differs from the row of the
// same Variable ID applied before it (the first row of a variable replaces
// NIL, so it is a change unless its text is "NIL"). An array or object
// changes when it or any element or member under it changes, following the
// rows' parent ids; all its rows applied at one moment make one change of
// it. The index keeps the real changes grouped by the variable at the top of
// their chain of parents, in timeline order, with the texts before and
// after, so that the history of a variable and the search for its next
// change are look-ups.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/timeline/Column.h"
#include "replay/timeline/IdTable.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay {

// One change as the user reads it: which entry changed (empty: the
// variable itself; else the path under it, "[2]" or ":CITY"), and its value
// text before and after ("NIL" before its first row).
struct ChangeDetail {
    Moment moment = kBeforeFirstMoment;
    std::string path;
    std::string before;
    std::string after;
};

// The value a variable holds after a moment's rows: its text and its kind
// (the recorded type text); empty text and kind "U" before its first row.
struct HeldValue {
    std::string text = "NIL";
    std::string kind;
};

class ValueChanges {
  public:
    // Reads every applied row of the timeline once. A recording of more
    // real changes than the index can number (kMostChanges) is indexed not
    // at all: limit() says so, and every question finds nothing.
    explicit ValueChanges(std::shared_ptr<const Timeline> timeline);
    // The index of one variable and every entry under it alone, in the same
    // words: the history of that variable at once, while the index of all
    // of them is still being built. Any other variable is not recorded here.
    // It finds the entries under the variable from the recorded parents,
    // then reads the rows as the whole index does, passing over the others.
    ValueChanges(std::shared_ptr<const Timeline> timeline, int root);

    static constexpr std::size_t kMostChanges = std::numeric_limits<std::uint32_t>::max() - 1;
    // Why the index holds nothing although the recording has changes, for
    // the editor; empty when the index is whole.
    const std::string& limit() const { return held.refusal; }

    // Whether the recording has a row of the Variable ID.
    bool recorded(int variableId) const;
    // The moments at which the variable or something under it changes,
    // ascending, each once.
    std::vector<Moment> changesOf(int variableId) const;
    // The first entry under the variable (itself included) that changed at
    // the moment; empty when none did.
    std::optional<ChangeDetail> detailAt(int variableId, Moment moment) const;
    // The value of the variable itself once the moment's rows are applied.
    HeldValue valueAt(int variableId, Moment moment) const;
    // The Variable ID at the top of the variable's chain of parents.
    int topOf(int variableId) const;

    std::size_t bytes() const;

    // One real change, as an index file keeps it too (no padding).
    struct Change {
        Moment moment;
        int variableId;
        ValueSpan before;  // length kNoRow: no row before (NIL)
        ValueSpan after;
    };
    // The run of changes of one top variable.
    struct TopKey {
        int top;
        std::uint32_t first;
        std::uint32_t count;
    };
    // The first member row of one Variable ID (by its number in ids): its
    // parent and name hold for good.
    struct FirstRow {
        int id = 0;           // the Variable ID
        bool member = false;  // a member row was met
        int parent = 0;       // its parent's Variable ID
        TextId name = 0;      // its name
    };
    // What the index is made of, so that an index file can keep it and give
    // it back: a built index's arrays, or views of an index image.
    struct Arrays {
        Column<Change> changes;           // grouped by top, in timeline order within a group
        Column<TopKey> tops;              // sorted by top
        std::vector<FirstRow> firstRows;  // by the number ids gives
        std::string refusal;
        std::shared_ptr<const IndexImage> image;  // what the views read, if views
    };
    const Arrays& arrays() const { return held; }
    // An index read back from its arrays, without a scan of the timeline;
    // throws std::invalid_argument when they do not fit together or the
    // timeline (a damaged file whose checksums fit).
    ValueChanges(std::shared_ptr<const Timeline> timeline, Arrays arrays);

  private:
    void check() const;
    void build();
    // Whether the index keeps the rows of the Variable ID.
    bool keeps(int variableId) const {
        return !restricted || std::binary_search(kept.begin(), kept.end(), variableId);
    }
    template <typename Visit>
    void scanChanges(bool first, const Visit& visit);
    int variableIdOf(std::uint32_t number) const { return held.firstRows[number].id; }
    // The run of changes of a top variable, in timeline order.
    std::pair<const Change*, const Change*> runOf(int top) const;
    // Whether the entry lies under the variable (or is it); the path from
    // the variable down to it, when asked.
    bool isUnder(int entry, int variableId, std::string* path) const;
    std::string textOf(const ValueSpan& span) const;

    const FirstRow* firstRowOf(int variableId) const;

    std::shared_ptr<const Timeline> timeline;
    Arrays held;
    IdTable ids;  // every Variable ID with a row
    // The index of one variable: the Variable IDs it keeps, sorted.
    bool restricted = false;
    std::vector<int> kept;
};

}  // namespace orvreplay
