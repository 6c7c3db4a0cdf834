#pragma once
// The value history of one recorded variable (time travel): what evaluating
// history(EXPR) answers, and the children of its reference, one per change
// in timeline order, named "<i>: <time> <SOURCE>:<line>", with the value the
// change left and its kind. An array or object among them lists its
// elements or members as they stood at that change; a long history is
// paged like an array.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay/timeline/ValueChanges.h"
#include "replay/travel/BreakpointHits.h"
#include "session/inspect/VariableContainerReplay.h"

namespace brisel::debug {

// "1 change", "<N> changes".
std::string changeCountText(std::size_t count);

class HistoryContainerReplay : public VariableContainerReplay {
  public:
    // states: where the listing gets a state of its own to read arrays and
    // objects at their changes.
    HistoryContainerReplay(int variableId, std::vector<orvreplay::Moment> changes,
                           std::shared_ptr<const orvreplay::ValueChanges> index,
                           std::shared_ptr<orvreplay::BreakpointHits> states);

    void expand(VariableFactory& factory) override;
    // The changes are its indexed children; it has no named ones.
    void expandPage(VariableFactory& factory, const VariablesPage& page) override;

    std::size_t size() const { return changes.size(); }

  private:
    void list(VariableFactory& factory, std::size_t first, std::size_t count);
    std::string entryNumber(std::size_t index) const;
    std::string entryName(std::size_t index) const;
    // The variable as it stood at the moment, copied so that it stays so.
    std::shared_ptr<ObjectValue> frozenValueAt(std::optional<orvreplay::ScratchState>& state,
                                               orvreplay::Moment moment) const;

    int variableId;
    std::vector<orvreplay::Moment> changes;
    std::shared_ptr<const orvreplay::ValueChanges> index;
    std::shared_ptr<orvreplay::BreakpointHits> states;
};

}  // namespace brisel::debug
