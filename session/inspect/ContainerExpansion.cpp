// Expansion of the variable containers into protocol variables, and the
// scopes listed for a frame.

#include <utility>

#include "session/inspect/EvaluateContainerReplay.h"
#include "session/inspect/PropertyContainerReplay.h"
#include "session/inspect/ScopeContainerReplay.h"

namespace brisel::debug {

namespace {

// With a frame the children come from its array scope; without one they are expanded straight from
// the value's recorded symbol, so a container built with a null frame can still list them.
std::vector<std::shared_ptr<ObjectValue>> childrenOf(
    const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
    const std::shared_ptr<ObjectValue>& value) {
    if (frame) return frame->createArrayScope(value);
    return ObjectValue::expandSymbol(value->getSymbol());
}

}  // namespace

// Adds at most one protocol variable for the value, choosing the factory method by its shape. The
// containers' expand methods go through here, so nested values are presented alike wherever they
// are listed.
void VariableContainerReplay::appendValue(VariableFactory& factory,
                                          const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                                          const std::shared_ptr<ObjectValue>& value) {
    if (!value) return;
    // Has to be tested before the branches below, which read the children at once. Here the
    // factory gets the value itself and no child is fetched yet.
    if ((value->isArray() || value->isObject()) && factory.listsChildrenOnDemand()) {
        variables.push_back(factory.createOnDemandVariable(frame, value));
        return;
    }
    // One level of children is read now and handed to the factory; deeper levels wait until the
    // variable made here is expanded itself.
    if (value->isArray()) {
        variables.push_back(
            factory.createArrayVariable(frame, value->getName(), childrenOf(frame, value)));
    } else if (value->isObject()) {
        variables.push_back(
            factory.createObjetVariable(frame, value->getName(), childrenOf(frame, value)));
    } else {
        variables.push_back(factory.createVariable(*value));
    }
}

ScopeContainerReplay::ScopeContainerReplay(std::shared_ptr<orvreplay::ReplayStackFrame> frame,
                                           std::vector<std::shared_ptr<ObjectValue>> values)
    : frame(std::move(frame)), values(std::move(values)) {}

// Clearing first makes a repeated expansion replace the earlier listing instead of adding to it.
// The factory may register new references each time, so two expansions need not give equal
// variables.
void ScopeContainerReplay::expand(VariableFactory& factory) {
    variables.clear();
    for (const auto& value : values) appendValue(factory, frame, value);
}

PropertyContainerReplay::PropertyContainerReplay(std::string name,
                                                 std::vector<std::shared_ptr<ObjectValue>> values,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame)
    : frame(std::move(frame)), values(std::move(values)), name(std::move(name)) {}

// Reads nothing new for this level: the children were fixed when the container was made, and only
// their own children are looked up, through appendValue.
void PropertyContainerReplay::expand(VariableFactory& factory) {
    variables.clear();
    for (const auto& value : values) appendValue(factory, frame, value);
}

EvaluateContainerReplay::EvaluateContainerReplay(std::string name,
                                                 std::shared_ptr<ObjectValue> value,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame)
    : frame(std::move(frame)), value(std::move(value)), name(std::move(name)) {}

// Lists the value itself, so the result holds one variable, or none when the value is null.
void EvaluateContainerReplay::expand(VariableFactory& factory) {
    variables.clear();
    appendValue(factory, frame, value);
}

// Each call registers fresh containers, so listing the same frame twice gives different
// references. A null frame gives an empty list.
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
        // Must come before the registration, so that an empty scope uses up no handle. If the next
        // handle is 1000 and only Local and Public are shown and filled, they get 1000 and 1001.
        if (values.empty()) continue;
        const int reference =
            handles.create(std::make_shared<ScopeContainerReplay>(frame, std::move(values)));
        scopes.emplace_back(scope.name, reference);
    }
    return scopes;
}

}  // namespace brisel::debug
