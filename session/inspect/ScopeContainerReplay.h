#pragma once
// The variables of one scope (Local, Static, Private or Public) of one frame.

#include <memory>
#include <string>
#include <vector>

#include "dap/ProtocolTypes.h"
#include "session/inspect/HandlesDebug.h"
#include "session/inspect/VariableContainerReplay.h"

namespace brisel::debug {

class ScopeContainerReplay : public VariableContainerReplay {
  public:
    ScopeContainerReplay(std::shared_ptr<orvreplay::ReplayStackFrame> frame,
                         std::vector<std::shared_ptr<ObjectValue>> values);

    void expand(VariableFactory& factory) override;

    const std::vector<std::shared_ptr<ObjectValue>>& getValues() const { return values; }

  private:
    std::shared_ptr<orvreplay::ReplayStackFrame> frame;
    std::vector<std::shared_ptr<ObjectValue>> values;
};

// Which source-level scopes are shown besides "Local" (the environment's
// debug_showStatics, debug_showPrivates and debug_showPublic).
struct ScopeVisibility {
    bool statics = false;
    bool privates = false;
    bool publics = false;
};

// The scopes of a frame in the order Local, Static, Private, Public, each
// listed only when shown and holding at least one variable. Every listed
// scope's container is registered in handles under a new reference.
std::vector<vscode_debug::Scope> listFrameScopes(
    const std::shared_ptr<orvreplay::ReplayStackFrame>& frame, const ScopeVisibility& visibility,
    HandlesDebug<std::shared_ptr<VariableContainerReplay>>& handles);

}  // namespace brisel::debug
