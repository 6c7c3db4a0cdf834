/*
 * Builds the base records and converts them to and from JSON. Each derived conversion calls its
 * base's conversion through a cast, then handles its own members. When writing, the base call has
 * to come first, because it replaces j with a fresh object and would drop members already there.
 */
#include "dap/ProtocolMessages.h"

#include "dap/JsonMapping.h"

namespace vscode_debug {

Response::Response(const Request& request)
    : request_seq(request.seq), success(true), command(request.command) {
    seq = request.seq;
    type = "response";
}

Event::Event(std::string name) : event(std::move(name)) { type = "event"; }

void from_json(const nlohmann::json& j, ProtocolMessage& m) {
    readRequired(j, "seq", m.seq);
    readRequired(j, "type", m.type);
}

void from_json(const nlohmann::json& j, Request& r) {
    from_json(j, static_cast<ProtocolMessage&>(r));
    readRequired(j, "command", r.command);
}

void to_json(nlohmann::json& j, const ProtocolMessage& m) {
    j = nlohmann::json::object();
    writeAlways(j, "seq", m.seq);
    writeAlways(j, "type", m.type);
}

// A failure with errorId 3001 and message "no frame" also gets the body
// {"error":{"id":3001,"format":"no frame"}}, so the text appears both there and in message.
void to_json(nlohmann::json& j, const Response& r) {
    to_json(j, static_cast<const ProtocolMessage&>(r));
    writeAlways(j, "request_seq", r.request_seq);
    writeAlways(j, "success", r.success);
    writeAlways(j, "command", r.command);
    writeAlways(j, "message", r.message);
    // A response record with a body of its own writes it over this one.
    if (!r.success) j["body"] = {{"error", {{"id", r.errorId}, {"format", r.message}}}};
}

void to_json(nlohmann::json& j, const Event& e) {
    to_json(j, static_cast<const ProtocolMessage&>(e));
    writeAlways(j, "event", e.event);
}

}  // namespace vscode_debug
