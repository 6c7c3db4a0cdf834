#include "dap/MessageChannel.h"

#include <limits>
#include <string>
#include <utility>

#include "common/ClippedText.h"

namespace vscode_debug {

void PrepareErrorResponse(Response& response, int id, const std::string& text) {
    response.success = false;
    // However much of a request a message quotes, it says what is wrong in
    // its first words: the rest is cut, keeping every answer small.
    response.message = textutil::clippedText(text, kLongestErrorMessage);
    response.errorId = id;
}

void MessageChannel::send(nlohmann::json message) {
    if (!renumber) {
        out.writeMessage(message);
        return;
    }
    std::lock_guard<std::mutex> lock(sendMutex);
    message["seq"] = ++sequenceNumber;
    out.writeMessage(message);
}

void MessageChannel::sendAll(std::vector<nlohmann::json> messages) {
    std::vector<std::string> bodies;
    bodies.reserve(messages.size());
    if (!renumber) {
        for (const auto& message : messages) bodies.push_back(JSONOutput::serialize(message));
        out.writeMessages(bodies);
        return;
    }
    std::lock_guard<std::mutex> lock(sendMutex);
    for (auto& message : messages) {
        message["seq"] = ++sequenceNumber;
        bodies.push_back(JSONOutput::serialize(message));
    }
    out.writeMessages(bodies);
}

void MessageChannel::sendWrittenEvents(std::vector<std::string> beforeSeq,
                                       const std::string& afterSeq) {
    // Numbered under the lock in either mode, so the numbers on the wire go
    // up in the order the events are written.
    std::lock_guard<std::mutex> lock(sendMutex);
    for (std::string& text : beforeSeq)
        text.append(std::to_string(++sequenceNumber)).append(afterSeq);
    out.writeMessages(beforeSeq);
}

nlohmann::json MessageChannel::failedResponse(const Request& request, const std::string& text) {
    Response response(request);
    PrepareErrorResponse(response, kRequestErrorId, text);
    // A response's seq is its request's; a request without one gets a fresh
    // number, as 0 is no valid seq.
    if (response.seq <= 0) response.seq = nextSequenceNumber();
    return response;
}

Request MessageChannel::headerOf(const nlohmann::json& request) {
    Request header;
    if (!request.is_object()) return header;
    const auto seq = request.find("seq");
    if (seq != request.end() && seq->is_number_integer()) {
        const auto value = seq->get<std::int64_t>();
        if (value >= 0 && value <= std::numeric_limits<std::int32_t>::max())
            header.seq = static_cast<int>(value);
    }
    const auto name = request.find("command");
    if (name != request.end() && name->is_string()) header.command = name->get<std::string>();
    return header;
}

}  // namespace vscode_debug
