#pragma once
// Where data breakpoints stop the replay (time travel): a data breakpoint
// watches one recorded variable and hits at the stop of each of its changes
// (ValueChanges.h), the first moment at or after the change that the
// workspace can show. Conditions and hit conditions are those of line
// breakpoints, read at those stops and counted from the start of the
// recording, through the hit filter of the search.

#include <optional>
#include <string>
#include <vector>

#include "replay/timeline/ValueChanges.h"
#include "replay/travel/StopSearch.h"

namespace orvreplay {

struct DataSearchInputs {
    const SearchInputs& in;
    const ValueChanges& changes;
    const DataBreakpointList& breakpoints;
};

// The stops of a variable's changes, ascending, each once.
std::vector<Moment> dataStopsOf(const SearchInputs& in, const ValueChanges& changes,
                                int variableId);

// The stops of every data breakpoint of the list, found once, so that a
// search and the report of the stop it finds read the same lists. It reads
// the inputs it is made from, which outlive it.
class DataStops {
  public:
    explicit DataStops(const DataSearchInputs& data);

    // The first stop of a data breakpoint after `from`; the last one before `before`.
    std::optional<Moment> next(Moment from) const;
    std::optional<Moment> previous(Moment before) const;
    // The ids of the data breakpoints that hit at the moment.
    std::vector<int> hitIdsAt(Moment m) const;
    // "<entry>: <before> → <after>" for the first data breakpoint that hits
    // at the moment: its variable's last change stopping there, and in it the
    // first entry that changed. Empty when none hits.
    std::string descriptionAt(Moment m) const;

  private:
    bool hitsAt(std::size_t index, Moment m) const;

    const DataSearchInputs data;
    std::vector<std::vector<Moment>> stops;  // those of data.breakpoints[i] at i
};

}  // namespace orvreplay
