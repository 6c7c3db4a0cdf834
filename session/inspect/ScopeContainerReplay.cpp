// The variables of one scope of a frame, and the scopes listed for a frame.

#include "session/inspect/ScopeContainerReplay.h"

#include <utility>

#include "session/inspect/EvaluateNames.h"

namespace brisel::debug {

ScopeContainerReplay::ScopeContainerReplay(std::shared_ptr<orvreplay::ReplayStackFrame> frame,
                                           std::vector<std::shared_ptr<ObjectValue>> values)
    : frame(std::move(frame)), values(std::move(values)) {}

// A variable's path is just its name, checked against the frame. Where that name reaches a
// different entry, the variable is still listed, only without an evaluate name.
void ScopeContainerReplay::expand(VariableFactory& factory) {
    beginListing();
    // Asked once before the loop; when the factory gives no evaluate names, the evaluation per
    // variable is skipped entirely.
    const bool named = factory.givesEvaluateNames();
    for (const auto& value : values) {
        // The null test has to come before the dereference; a null value is still passed on, with
        // no name.
        appendValue(
            factory, frame, value,
            named && value ? evaluateNameOf(frame.get(), value->getName(), *value) : std::nullopt);
    }
}

// Registers one container per listed scope and puts its handle in the scope. The container shares
// ownership of the frame, so the frame lives at least as long as the registration.
std::vector<vscode_debug::Scope> listFrameScopes(
    const std::shared_ptr<orvreplay::ReplayStackFrame>& frame, const ScopeVisibility& visibility,
    HandlesDebug<std::shared_ptr<VariableContainerReplay>>& handles) {
    struct Listed {
        const char* name;
        tableSymbol::Type type;
        bool shown;
    };
    const Listed order[] = {
        {"Local", tableSymbol::Local, true},
        {"Static", tableSymbol::Static, visibility.statics},
        {"Private", tableSymbol::Private, visibility.privates},
        {"Public", tableSymbol::Public, visibility.publics},
    };
    std::vector<vscode_debug::Scope> scopes;
    if (!frame) return scopes;
    for (const Listed& scope : order) {
        if (!scope.shown) continue;
        auto values = frame->getVariables(scope.type);
        // Skipped scopes take no handle, so the references of the listed ones follow each other
        // without gaps.
        if (values.empty()) continue;
        const int reference =
            handles.create(std::make_shared<ScopeContainerReplay>(frame, std::move(values)));
        scopes.emplace_back(scope.name, reference);
    }
    return scopes;
}

}  // namespace brisel::debug
