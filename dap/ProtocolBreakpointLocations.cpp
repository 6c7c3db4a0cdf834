/*
 * Reads the arguments of a breakpoint locations request and writes its answer. A missing source or
 * line throws, while the other members keep the value they had.
 */
#include "dap/ProtocolBreakpointLocations.h"

#include "dap/JsonMapping.h"

namespace vscode_debug {

void from_json(const nlohmann::json& j, BreakpointLocationsArguments& a) {
    readRequired(j, "source", a.source);
    readRequired(j, "line", a.line);
    readOptional(j, "column", a.column);
    readOptional(j, "endLine", a.endLine);
    readOptional(j, "endColumn", a.endColumn);
}

void to_json(nlohmann::json& j, const BreakpointLocation& l) {
    j = nlohmann::json::object();
    writeAlways(j, "line", l.line);
}

void to_json(nlohmann::json& j, const BreakpointLocationsResponseBody& b) {
    j = nlohmann::json::object();
    // Written without a condition, so the member is there even with no locations.
    writeAlways(j, "breakpoints", b.breakpoints);
}

}  // namespace vscode_debug
