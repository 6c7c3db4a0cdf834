// The schema check of the black-box tests catches messages that break the
// protocol's schema, and lets through only the one known difference. Without
// the protocol's schema the same table runs against a stand-in that states
// the rules these cases meet, so the validator is checked in every clone.

#include <gtest/gtest.h>

#include "tests/support/DapClient.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;

// The protocol schema's layout (a definition per message kind, built on
// ProtocolMessage, Response and Event) for the definitions the cases use.
const char* const kStandInSchema = R"({"definitions": {
  "ProtocolMessage": {"type": "object", "required": ["seq", "type"],
    "properties": {"seq": {"type": "integer", "minimum": 1}, "type": {"type": "string"}}},
  "Response": {"allOf": [{"$ref": "#/definitions/ProtocolMessage"}, {"type": "object",
    "required": ["type", "request_seq", "success", "command"],
    "properties": {"type": {"enum": ["response"]}, "request_seq": {"type": "integer"},
      "success": {"type": "boolean"}, "command": {"type": "string"},
      "message": {"type": "string"}}}]},
  "Event": {"allOf": [{"$ref": "#/definitions/ProtocolMessage"}, {"type": "object",
    "required": ["type", "event"],
    "properties": {"type": {"enum": ["event"]}, "event": {"type": "string"}}}]},
  "Message": {"type": "object", "required": ["id", "format"],
    "properties": {"id": {"type": "integer"}, "format": {"type": "string"}}},
  "ErrorResponse": {"allOf": [{"$ref": "#/definitions/Response"}, {"type": "object",
    "required": ["body"], "properties": {"body": {"type": "object",
      "properties": {"error": {"$ref": "#/definitions/Message"}}}}}]},
  "Thread": {"type": "object", "required": ["id", "name"],
    "properties": {"id": {"type": "integer"}, "name": {"type": "string"}}},
  "ThreadsResponse": {"allOf": [{"$ref": "#/definitions/Response"}, {"type": "object",
    "required": ["body"], "properties": {"body": {"type": "object", "required": ["threads"],
      "properties": {"threads": {"type": "array", "items": {"$ref": "#/definitions/Thread"}}}}}}]},
  "NextResponse": {"allOf": [{"$ref": "#/definitions/Response"}]},
  "InitializedEvent": {"allOf": [{"$ref": "#/definitions/Event"}, {"type": "object",
    "properties": {"event": {"enum": ["initialized"]}}}]},
  "TerminatedEvent": {"allOf": [{"$ref": "#/definitions/Event"}, {"type": "object",
    "properties": {"event": {"enum": ["terminated"]}}}]},
  "StoppedEvent": {"allOf": [{"$ref": "#/definitions/Event"}, {"type": "object",
    "required": ["body"], "properties": {"body": {"type": "object", "required": ["reason"],
      "properties": {"reason": {"type": "string"}}}}}]},
  "EvaluateResponse": {"allOf": [{"$ref": "#/definitions/Response"}, {"type": "object",
    "required": ["body"], "properties": {"body": {"type": "object",
      "required": ["result", "variablesReference"],
      "properties": {"result": {"type": "string"}, "variablesReference": {"type": "integer"}}}}}]},
  "Scope": {"type": "object", "required": ["name", "variablesReference", "expensive"]},
  "ScopesResponse": {"allOf": [{"$ref": "#/definitions/Response"}, {"type": "object",
    "required": ["body"], "properties": {"body": {"type": "object", "required": ["scopes"],
      "properties": {"scopes": {"type": "array", "items": {"$ref": "#/definitions/Scope"}}}}}}]}
}})";

// The protocol's schema, or the stand-in written for this test.
std::string schemaForTheCases() {
    const std::string real = testsupport::dapSchemaPath();
    if (!testsupport::readFile(real).empty()) return real;
    const std::string standIn = testsupport::testTmpDir() + "/stand-in-schema.json";
    testsupport::writeFile(standIn, kStandInSchema);
    return standIn;
}

// One message and the verdict expected for it: conforms stands for exit status 0 of the checker,
// its absence for exactly 1.
struct SchemaCase {
    const char* label;
    // JSON text. The line breaks inside the raw strings fall between tokens, where the parser
    // ignores them.
    const char* message;
    bool conforms;
};

TEST(AdapterSchemaCheck, RejectsBrokenMessagesAndAcceptsGoodOnes) {
    const SchemaCase cases[] = {
        {"threads response", R"({"body":{"threads":[{"id":1,"name":"main"}]},"command":"threads",
            "message":"","request_seq":2,"seq":3,"success":true,"type":"response"})",
         true},
        {"thread id as text", R"({"body":{"threads":[{"id":"1","name":"main"}]},"command":"threads",
            "message":"","request_seq":2,"seq":3,"success":true,"type":"response"})",
         false},
        {"threads response without body", R"({"command":"threads","message":"","request_seq":2,
            "seq":3,"success":true,"type":"response"})",
         false},
        {"error response with body", R"({"body":{"error":{"format":"x","id":3001}},
            "command":"launch","message":"x","request_seq":2,"seq":2,"success":false,
            "type":"response"})",
         true},
        {"error response without body", R"({"command":"launch","message":"x","request_seq":2,
            "seq":2,"success":false,"type":"response"})",
         false},
        {"initialized event", R"({"event":"initialized","seq":2,"type":"event"})", true},
        {"initialized event with seq 0", R"({"event":"initialized","seq":0,"type":"event"})",
         false},
        {"stopped event without reason", R"({"body":{"allThreadsStopped":false},
            "event":"stopped","seq":4,"type":"event"})",
         false},
        {"evaluate without variablesReference", R"({"body":{"result":"1"},"command":"evaluate",
            "message":"","request_seq":2,"seq":2,"success":true,"type":"response"})",
         true},
        {"evaluate without result", R"({"body":{"variablesReference":0},"command":"evaluate",
            "message":"","request_seq":2,"seq":2,"success":true,"type":"response"})",
         false},
        {"scopes without variablesReference", R"({"body":{"scopes":[{"name":"Local",
            "expensive":false}]},"command":"scopes","message":"","request_seq":2,"seq":2,
            "success":true,"type":"response"})",
         false},
        {"response to a command the protocol lacks", R"({"command":"frobnicate","message":"",
            "request_seq":2,"seq":2,"success":true,"type":"response"})",
         false},
    };
    const std::string schema = schemaForTheCases();
    for (const auto& c : cases) {
        const auto check = testsupport::validateMessagesWith(schema, {json::parse(c.message)});
        EXPECT_EQ(check.exitStatus, c.conforms ? 0 : 1) << c.label << "\n" << check.report;
    }
}

TEST(AdapterSchemaCheck, OneBrokenMessageFailsAWholeTranscript) {
    const std::vector<json> transcript = {
        json::parse(R"({"event":"initialized","seq":2,"type":"event"})"),
        json::parse(R"({"command":"next","message":"","request_seq":3,"seq":3,"success":"yes",
                        "type":"response"})"),
        json::parse(R"({"event":"terminated","seq":4,"type":"event"})"),
    };
    const auto check = testsupport::validateMessagesWith(schemaForTheCases(), transcript);
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_NE(check.report.find("message 2"), std::string::npos) << check.report;
}

TEST(AdapterSchemaCheck, WithoutASchemaNothingIsCheckedAndTheCheckSaysSo) {
    const std::string absent = testsupport::testTmpDir() + "/no-such-schema.json";
    const auto check = testsupport::validateMessagesWith(
        absent, {json::parse(R"({"event":"initialized","seq":0,"type":"event"})")});
    EXPECT_FALSE(check.ran) << check.report;
    EXPECT_NE(check.report.find(absent), std::string::npos) << check.report;
}

}  // namespace
