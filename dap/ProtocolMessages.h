#pragma once
// The base records every protocol message is built from.

#include <nlohmann/json.hpp>
#include <string>

namespace vscode_debug {

struct ProtocolMessage {
    int seq = 0;
    std::string type;
};

struct Request : ProtocolMessage {
    std::string command;
};

struct Response : ProtocolMessage {
    Response() = default;
    // Answers the request: same seq, request_seq and command, success true.
    explicit Response(const Request& request);

    int request_seq = 0;
    bool success = true;
    std::string command;
    std::string message;
    // Set with the failure by PrepareErrorResponse; a failed response carries
    // it as body.error.id, so the editor gets a well-formed error response.
    int errorId = 0;
};

struct Event : ProtocolMessage {
    explicit Event(std::string name);

    std::string event;
};

void from_json(const nlohmann::json& j, ProtocolMessage& m);
void from_json(const nlohmann::json& j, Request& r);

void to_json(nlohmann::json& j, const ProtocolMessage& m);
void to_json(nlohmann::json& j, const Response& r);
void to_json(nlohmann::json& j, const Event& e);

}  // namespace vscode_debug
