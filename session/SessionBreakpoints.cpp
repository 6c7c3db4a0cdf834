// setBreakpoints and setExceptionBreakpoints.

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

const char* const kMisformedSourceText = "SetBreakpoints: property 'source' is empty or misformed";

std::string toUpperCopy(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Any existing entry passes, a directory included; the status is asked
// without raising errors.
bool pathExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status);
}

}  // namespace

// The replay has no exception breakpoints; the filters are not read.
json ReplayDebugSession::setExceptionBreakpoints(const dap::Request& r) {
    dap::Response response(r);
    response.seq = channel.nextSequenceNumber();
    return response;
}

// Every requested line is answered verified; the replay consults the
// breakpoints live, and a line the recording never ran never stops it.
json ReplayDebugSession::setBreakpoints(const dap::SetBreakpointsRequest& r) {
    dap::SetBreakpointsResponse response(r);
    response.seq = channel.nextSequenceNumber();
    const std::string& path = r.arguments.source.path;
    if (!pathExists(path)) {
        dap::PrepareErrorResponse(response, dap::kRequestErrorId, kMisformedSourceText);
        json failed = response;
        failed["body"]["error"] = {{"id", dap::kRequestErrorId}, {"format", kMisformedSourceText}};
        return failed;
    }
    const std::filesystem::path file(path);
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& requested : r.arguments.breakpoints) {
        lines.emplace_back(requested.line, requested.condition);
        response.body.breakpoints.push_back(dap::Breakpoint{true, requested.line});
    }
    eventLoop->breakpoints().setBreakpoints(toUpperCopy(file.stem().string()),
                                            file.filename().string(), path, lines);
    return response;
}

}  // namespace debug
}  // namespace brisel
