// completions: what the developer may type next in the debug console, in a
// frame of the stop (time travel).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/ReplayDebugSession.h"
#include "session/RequestBounds.h"
#include "session/inspect/Completions.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

// In the frame the request names, else in the innermost frame of the stop.
json ReplayDebugSession::completions(const dap::CompletionsRequest& r) {
    if (!timeTravel) return travelOnly(r);
    if (r.arguments.text.size() > bounds::kExpressionLength) {
        return channel.failedResponse(
            r, bounds::tooLong("completions", "arguments.text", r.arguments.text.size(),
                               bounds::kExpressionLength));
    }
    const CompletionSpot spot = completionSpotOf(r.arguments.text, r.arguments.line,
                                                 r.arguments.column, linesFrom1, columnsFrom1);
    std::optional<int> frameId;
    if (r.arguments.frameId != 0) frameId = r.arguments.frameId;
    dap::CompletionsResponse response(r);
    // The frame's names are the emulator's symbols: read under the lock.
    auto targets =
        atStop([&](StopInspector& inspector,
                   const PublishedStop& stop) -> std::optional<std::vector<dap::CompletionItem>> {
            const auto frame = inspector.travelFrame(stop, frameId);
            if (!frame) return std::nullopt;
            return completionsAt(*frame, spot);
        });
    if (!targets) {
        return channel.failedResponse(
            r, frameId ? "completions: no stack frame has the id " + std::to_string(*frameId)
                       : "completions: the replay has not stopped in a frame yet");
    }
    response.body.targets = std::move(*targets);
    return response;
}

}  // namespace debug
}  // namespace brisel
