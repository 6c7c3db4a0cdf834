// breakpointLocations (time travel): the lines of a range of a file that
// the recording ran, the file matched to the recorded names as breakpoints
// are (its upper-case file name, under the upper-case stem of the name).

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/TextCase.h"
#include "replay/travel/StopSearch.h"
#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {}  // namespace

json ReplayDebugSession::breakpointLocations(const dap::BreakpointLocationsRequest& r) {
    if (!timeTravel) return travelOnly(r);
    dap::BreakpointLocationsResponse response(r);
    const dap::Source& asked = r.arguments.source;
    const std::string fileName =
        asked.path.empty() ? asked.name : std::filesystem::path(asked.path).filename().string();
    const std::string key = textutil::upperCopy(std::filesystem::path(fileName).stem().string());
    const auto timeline = eventLoop->loadedTimeline();
    if (!timeline) return response;
    const auto name = orvreplay::recordedNameOf(*timeline, key, QuenxSource(fileName, key));
    if (!name) return response;
    const int first = r.arguments.line;
    const int last = std::max(first, r.arguments.endLine);
    for (int line : timeline->linesOf(*name)) {
        if (line >= first && line <= last) response.body.breakpoints.push_back({line});
    }
    return response;
}

}  // namespace debug
}  // namespace brisel
