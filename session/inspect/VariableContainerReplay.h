#pragma once
// The values behind one variablesReference. Expanding a container turns its
// values into protocol variables; arrays and objects among them get
// containers and references of their own, so the editor descends level by
// level.

#include <cstddef>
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

  protected:
    // Appends the protocol variable of one value: an array or object goes
    // through the factory with its children read now from its symbol, so the
    // listing shows what the symbol holds at expansion time. evaluateName:
    // the expression that names the value in the frame, if any.
    void appendValue(VariableFactory& factory,
                     const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                     const std::shared_ptr<ObjectValue>& value,
                     const std::optional<std::string>& evaluateName = std::nullopt);

    // Keeps the variables from first, count of them.
    void keepSlice(std::size_t first, std::size_t count);
    // The page of a container whose children are all indexed: the slice the
    // page selects (listSlice(first, count)), with or without the indexed
    // filter, or none for the named filter.
    void expandIndexedPage(const VariablesPage& page,
                           const std::function<void(std::size_t, std::size_t)>& listSlice);

    std::vector<vscode_debug::Variable> variables;
};

}  // namespace brisel::debug
