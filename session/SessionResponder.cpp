// The road every request takes through the session: parse, answer, write,
// and the failed responses for the errors met on the way and for commands
// the session does not serve.

#include <limits>
#include <stdexcept>

#include "dap/JSONOutput.h"
#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
using vscode_debug::Request;
using vscode_debug::Response;

namespace {

// The request's own seq and command, as far as the text gives them: a failed
// request is answered even when its body cannot be read as a Request.
Request requestHeaderOf(const std::string& text, const char* command) {
    Request header;
    header.command = command;
    const json body = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) return header;
    const auto seq = body.find("seq");
    if (seq != body.end() && seq->is_number_integer()) {
        const auto value = seq->get<std::int64_t>();
        if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
            header.seq = static_cast<int>(value);
    }
    const auto name = body.find("command");
    if (name != body.end() && name->is_string()) header.command = name->get<std::string>();
    return header;
}

}  // namespace

ReplayDebugSession::ReplayDebugSession() = default;

// The replay threads use the session's registries, cache and output: they
// end before any field goes.
ReplayDebugSession::~ReplayDebugSession() {
    if (eventLoop) eventLoop->shutdown();
    for (auto& retired : retiredEventLoops) retired->shutdown();
}

void ReplayDebugSession::answerRequest(const char* command, const std::string& text,
                                       const Answer& answer) {
    json message;
    std::string failure;
    try {
        message = answer(json::parse(text));
    } catch (const json::exception& e) {
        failure = e.what();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "the request could not be handled";
    }
    if (!failure.empty()) {
        message =
            failedResponse(requestHeaderOf(text, command), std::string(command) + ": " + failure);
    }
    if (!message.is_null()) send(message);
}

// A client other than the editor may send any request of the protocol; one
// left unanswered would keep it waiting for ever.
void ReplayDebugSession::onUnsupportedCommand(std::string request) {
    const Request header = requestHeaderOf(request, "");
    send(failedResponse(header, header.command + ": not supported"));
}

void ReplayDebugSession::send(const json& message) {
    if (jsonOutput != nullptr) jsonOutput->writeMessage(message);
}

json ReplayDebugSession::failedResponse(const Request& request, const std::string& text) {
    Response response(request);
    PrepareErrorResponse(response, vscode_debug::kRequestErrorId, text);
    // A response's seq is its request's; a request without one gets a fresh
    // number, as 0 is no valid seq.
    if (response.seq <= 0) response.seq = getNextSequenceNumber();
    return response;
}

json ReplayDebugSession::notLaunchedResponse(const Request& request) {
    return failedResponse(request, request.command + ": no replay is launched");
}

json ReplayDebugSession::replayUnavailableResponse(const Request& request) {
    return failedResponse(request, request.command + ": the replay engine is not available yet");
}

}  // namespace debug
}  // namespace brisel
