#pragma once
// The values behind one variablesReference. Expanding a container turns its
// values into protocol variables; arrays and objects among them get
// containers and references of their own, so the editor descends level by
// level.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dap/ProtocolTypes.h"
#include "session/inspect/VariableFactory.h"
#include "session/inspect/VariablesPage.h"
#include "symbols/ObjectValue.h"
#include "symbols/ReplayStackFrame.h"

namespace brisel::debug {

class VariableContainerReplay {
  public:
    virtual ~VariableContainerReplay() = default;

    // Replaces `variables` with one protocol variable per value.
    virtual void expand(VariableFactory& factory) = 0;
    // Replaces `variables` with those of the page. Here every child is a
    // named one: the indexed filter lists none, the named one all of them,
    // and no filter those from start, count of them.
    virtual void expandPage(VariableFactory& factory, const VariablesPage& page);

    // The result of the last expansion; empty before the first.
    const std::vector<vscode_debug::Variable>& getVariables() const { return variables; }
    // The same, taken out: a large listing is handed on, never copied.
    std::vector<vscode_debug::Variable> takeVariables() { return std::move(variables); }

    // Takes each variable of a listing as it is made.
    using Sink = std::function<void(vscode_debug::Variable&&)>;
    // Expands (with a page: expandPage), each variable handed to the sink as
    // it is made instead of kept: a listing of a million elements is never
    // held whole, neither its variables nor their values.
    void expandInto(VariableFactory& factory, const std::optional<VariablesPage>& page,
                    const Sink& sink);

  protected:
    // Appends the protocol variable of one value: an array or object goes
    // through the factory with its children read now from its symbol, so the
    // listing shows what the symbol holds at expansion time. evaluateName:
    // the expression that names the value in the frame, if any.
    void appendValue(VariableFactory& factory,
                     const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                     const std::shared_ptr<ObjectValue>& value,
                     const std::optional<std::string>& evaluateName = std::nullopt);

    // Starts a listing: the variables of the last one go.
    void beginListing();
    // Adds a variable to the listing, or hands it to the sink; the generic
    // page keeps only its slice.
    void add(vscode_debug::Variable variable);
    // Room for that many variables (none when they go to a sink).
    void reserveListing(std::size_t count);
    bool streaming() const { return sink != nullptr; }
    // The page of a container whose children are all indexed: the slice the
    // page selects (listSlice(first, count)), with or without the indexed
    // filter, or none for the named filter.
    void expandIndexedPage(const VariablesPage& page,
                           const std::function<void(std::size_t, std::size_t)>& listSlice);

    std::vector<vscode_debug::Variable> variables;

  private:
    // Set while expandInto runs.
    const Sink* sink = nullptr;
    // The variables offered to the listing so far, and the slice of them
    // that the generic page keeps.
    std::size_t offered = 0;
    std::size_t sliceStart = 0;
    std::size_t sliceCount = SIZE_MAX;
};

}  // namespace brisel::debug
