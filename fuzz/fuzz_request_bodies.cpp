// Structured request bodies: the first byte picks a command (and whether the
// request meets a session that was never launched, one launched and stopped
// at its first breakpoint, or one launched with time travel and stopped on
// entry), the rest is JSON text mutated from seeds of real request bodies.
// Members go missing or change type; the session must answer every request
// it can route exactly once (or drop it where the protocol says so), write
// only well-formed frames, and stay usable: every command it accepted stops
// or ends the replay, and a new stop is then inspected as an editor would.
// Launched sessions are kept from input to input when the input can be
// undone (see SessionPool.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/SessionPool.h"
#include "fuzz/support/SqliteMemory.h"

namespace {

using nlohmann::json;

const std::array<const char*, 28> kCommands = {"initialize",
                                               "launch",
                                               "setBreakpoints",
                                               "setExceptionBreakpoints",
                                               "configurationDone",
                                               "threads",
                                               "stackTrace",
                                               "scopes",
                                               "variables",
                                               "evaluate",
                                               "continue",
                                               "next",
                                               "stepIn",
                                               "stepOut",
                                               "pause",
                                               "source",
                                               "disconnect",
                                               "unknownCommand",
                                               "stepBack",
                                               "reverseContinue",
                                               "goto",
                                               "gotoTargets",
                                               "restartFrame",
                                               "restart",
                                               "terminate",
                                               "breakpointLocations",
                                               "completions",
                                               "loadedSources"};

// Bit 7 of the selector: the request meets a launched session, with time
// travel when the low six bits, divided by the number of commands, are even.
constexpr std::uint8_t kLaunchFirst = 0x80;
constexpr std::uint8_t kCommandBits = 0x3f;
// Bit 6: keep the body exactly as given instead of forcing the command.
constexpr std::uint8_t kKeepBody = 0x40;
// Frames and scopes the inspection after the request looks into.
constexpr std::size_t kInspectedFrames = 3;

// The body as sent, and as parsed (what the check of its answers reads: a
// forced body is not parsed again, a body kept as given is parsed once).
struct Request {
    std::string text;
    json parsed;
};

Request requestOf(std::uint8_t selector, const std::string& text) {
    if ((selector & kKeepBody) != 0)
        return {text, json::parse(text, nullptr, /*allow_exceptions=*/false)};
    const char* command = kCommands[(selector & kCommandBits) % kCommands.size()];
    json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (body.is_object()) {
        body["command"] = command;
    } else {
        // Not an object: it becomes the arguments of a well-formed request.
        json arguments = body.is_discarded() ? json(text) : body;
        body = {{"seq", 7}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
    }
    // Text that is not UTF-8 is sent replaced; the command and the numbers
    // the check reads stay as they are.
    std::string sent = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return {std::move(sent), std::move(body)};
}

// The one request the protocol leaves unanswered: variables of the
// reference -1, the editor's "nothing to expand".
bool unansweredByDesign(const json& request) {
    if (request["command"] != "variables") return false;
    const auto arguments = request.find("arguments");
    if (arguments == request.end() || !arguments->is_object()) return false;
    const auto reference = arguments->find("variablesReference");
    return reference != arguments->end() && reference->is_number() && *reference == -1;
}

void checkAnswered(const json& request, int answers) {
    const bool routed =
        request.is_object() && request.contains("command") && request["command"].is_string();
    if (!routed) {
        qxfuzz::require(answers == 0, "a body the dispatcher cannot route was answered");
        return;
    }
    qxfuzz::require(answers <= 1, "one request was answered more than once");
    qxfuzz::require(answers == 1 || unansweredByDesign(request), "a request was left unanswered");
}

// stackTrace, then the scopes of the innermost frames and the variables of
// each scope, by the ids and references the answers give.
qxfuzz::SessionPool::Mode modeOf(std::uint8_t selector) {
    using Mode = qxfuzz::SessionPool::Mode;
    if ((selector & kLaunchFirst) == 0) return Mode::Fresh;
    return ((selector & kCommandBits) / kCommands.size()) % 2 == 0 ? Mode::TimeTravel
                                                                   : Mode::Launched;
}

void inspectStop(qxfuzz::SessionHarness& harness) {
    const auto trace =
        harness.call(90, "stackTrace", R"({"threadId":1,"startFrame":0,"levels":20})");
    if (!trace || !trace->value("success", false)) return;
    const json& frames = (*trace)["body"]["stackFrames"];
    for (std::size_t i = 0; i < frames.size() && i < kInspectedFrames; ++i) {
        const auto scopes = harness.call(91, "scopes", json{{"frameId", frames[i]["id"]}}.dump());
        if (!scopes || !scopes->value("success", false)) continue;
        for (const json& scope : (*scopes)["body"]["scopes"])
            harness.call(92, "variables",
                         json{{"variablesReference", scope["variablesReference"]}}.dump());
    }
    harness.call(93, "evaluate", R"({"expression":"nTotal","frameId":1000,"context":"watch"})");
    harness.call(94, "threads", "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    qxfuzz::useQuickSqliteMemory();
    qxfuzz::smallRecording();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qxfuzz::SessionPool sessions;
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const Request request =
        requestOf(selector, std::string(reinterpret_cast<const char*>(data + 1), size - 1));

    qxfuzz::SessionHarness& harness = sessions.acquire(modeOf(selector));
    checkAnswered(request.parsed, harness.dispatch(request.text));
    // Every accepted command runs to its stop; the rest of the input meets
    // the last one. After a disconnect the adapter reads no more requests.
    if (sessions.settle() && !harness.done()) inspectStop(harness);
    sessions.release();
    return 0;
}
