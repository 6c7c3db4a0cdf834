/*
 * Writes the output event, leaving out optional body members that hold no usable value.
 */
#include "dap/ProtocolOutput.h"

#include "dap/JsonMapping.h"

namespace vscode_debug {

void to_json(nlohmann::json& j, const OutputEventBody& b) {
    j = nlohmann::json::object();
    writeIf(j, "category", b.category, !b.category.empty());
    writeAlways(j, "output", b.output);
    writeIf(j, "source", b.source, !b.source.name.empty());
    writeIf(j, "line", b.line, b.line > 0);
}

// The Event conversion resets j to a fresh object, so body has to be added after it.
void to_json(nlohmann::json& j, const OutputEvent& e) {
    to_json(j, static_cast<const Event&>(e));
    j["body"] = e.body;
}

}  // namespace vscode_debug
