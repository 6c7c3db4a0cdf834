/*
 * Answers the replay engine with made-up file paths and turns its values into debugger variables.
 * A plain value becomes a name, value and type; an array or object becomes a container stored in
 * the shared variables table, and the reference create returns travels in the variable so the
 * children can be found later.
 */
#include "fuzz/support/FuzzReplayHost.h"

#include "symbols/PropertyContainerReplay.h"

namespace qxfuzz {

using brisel::debug::ObjectValue;

FuzzReplayHost::FuzzReplayHost() {
    environment.debug_showStatics = true;
    environment.debug_showPrivates = true;
    environment.debug_showPublic = true;
}

// Builds the path without looking at the disk: MAIN.QX gives /workspace/MAIN.QX, an empty name a
// default FileCache.
brisel::debug::FileCache FuzzReplayHost::getFileInfo(std::string sourceName, bool) {
    if (sourceName.empty()) return {};
    return brisel::debug::FileCache(sourceName, "/workspace/" + sourceName);
}

vscode_debug::Variable FuzzReplayHost::createVariable(ObjectValue value) {
    vscode_debug::Variable variable;
    variable.name = value.getName();
    variable.value = value.getValueForUI();
    variable.type = value.getTypeForUI();
    return variable;
}

vscode_debug::Variable FuzzReplayHost::createArrayVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    vscode_debug::Variable variable;
    variable.name = name;
    variable.value = "array";
    variable.variablesReference = variables.create(
        std::make_shared<brisel::debug::PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return variable;
}

vscode_debug::Variable FuzzReplayHost::createObjetVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    vscode_debug::Variable variable;
    // Only the displayed name gets the suffix: A shows as A(O), while its container keeps A.
    variable.name = name + "(O)";
    variable.value = "object";
    variable.variablesReference = variables.create(
        std::make_shared<brisel::debug::PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return variable;
}

}  // namespace qxfuzz
