#pragma once
// The breakpointLocations request and its answer: the lines of a range of a
// source where a breakpoint can stop.

#include <nlohmann/json.hpp>
#include <vector>

#include "dap/ProtocolRequests.h"
#include "dap/ProtocolResponses.h"
#include "dap/ProtocolTypes.h"

namespace vscode_debug {

// -1 in endLine, column or endColumn stands for an absent one.
struct BreakpointLocationsArguments {
    Source source;
    int line = 0;
    int column = -1;
    int endLine = -1;
    int endColumn = -1;
};

struct BreakpointLocation {
    int line = 0;
};

struct BreakpointLocationsResponseBody {
    std::vector<BreakpointLocation> breakpoints;
};

using BreakpointLocationsRequest = RequestWithArguments<BreakpointLocationsArguments>;
using BreakpointLocationsResponse = ResponseWithBody<BreakpointLocationsResponseBody>;

void from_json(const nlohmann::json& j, BreakpointLocationsArguments& a);
void to_json(nlohmann::json& j, const BreakpointLocation& l);
void to_json(nlohmann::json& j, const BreakpointLocationsResponseBody& b);

}  // namespace vscode_debug
