// Structured request bodies: the first byte picks a command (and whether the
// session was launched first), the rest is JSON text mutated from seeds of
// real request bodies. Members go missing or change type; the session must
// answer or drop the request and stay usable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/SessionHarness.h"

namespace {

const std::array<const char*, 18> kCommands = {
    "initialize", "launch",     "setBreakpoints", "setExceptionBreakpoints", "configurationDone",
    "threads",    "stackTrace", "scopes",         "variables",               "evaluate",
    "continue",   "next",       "stepIn",         "stepOut",                 "pause",
    "source",     "disconnect", "unknownCommand"};

// Bit 7 of the selector: launch and start the replay before the request.
constexpr std::uint8_t kLaunchFirst = 0x80;
// Bit 6: keep the body exactly as given instead of forcing the command.
constexpr std::uint8_t kKeepBody = 0x40;

std::string requestBody(std::uint8_t selector, const std::string& text) {
    if ((selector & kKeepBody) != 0) return text;
    const char* command = kCommands[(selector & 0x3f) % kCommands.size()];
    nlohmann::json body = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (body.is_object()) {
        body["command"] = command;
    } else {
        // Not an object: it becomes the arguments of a well-formed request.
        nlohmann::json arguments = body.is_discarded() ? nlohmann::json(text) : body;
        body = {{"seq", 7}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
    }
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    qxfuzz::smallRecording();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string body = requestBody(selector, text);

    qxfuzz::SessionHarness harness;
    if ((selector & kLaunchFirst) != 0) harness.launchOnSmallRecording();
    harness.dispatch(body);
    // The session still serves the editor afterwards (after a disconnect the
    // input loop ends with the first of these, as the adapter's would).
    harness.feed(qxfuzz::framedRequest(90, "threads", "") +
                 qxfuzz::framedRequest(91, "stackTrace", R"({"threadId":1,"startFrame":0,"levels":1})") +
                 qxfuzz::framedRequest(92, "scopes", R"({"frameId":1000})") +
                 qxfuzz::framedRequest(93, "variables", R"({"variablesReference":1001})"));
    return 0;
}
