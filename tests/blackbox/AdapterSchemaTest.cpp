// The schema check of the black-box tests catches messages that break the
// protocol's schema, and lets through only the one known difference.

#include <gtest/gtest.h>

#include "tests/support/DapClient.h"

namespace {

using nlohmann::json;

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
    // A broken row strays from a good message in one point, such as the thread id "1" in place of
    // 1, so a wrong verdict leads to one rule. An evaluate response may lack variablesReference,
    // which is the difference let through; a scope that lacks it is still rejected.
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
    // An empty transcript serves as a probe for whether the checker can run. Without this, a
    // machine that has no schema would report failures that say nothing about the rows.
    if (testsupport::validateMessages({}).ran == false)
        GTEST_SKIP() << "no protocol schema at " << testsupport::dapSchemaPath();
    for (const auto& c : cases) {
        // Each message is validated alone, so that one row's verdict cannot hide another's.
        const auto check = testsupport::validateMessages({json::parse(c.message)});
        // Exactly 1 is demanded for a rejection. Any other status, such as that of a checker that
        // broke down, must not pass for one.
        EXPECT_EQ(check.exitStatus, c.conforms ? 0 : 1) << c.label << "\n" << check.report;
    }
}

// The second of three messages carries success as the text "yes". The good ones around it must not
// cover it up, and the report has to name it by its position, counted from 1.
TEST(AdapterSchemaCheck, OneBrokenMessageFailsAWholeTranscript) {
    const std::vector<json> transcript = {
        json::parse(R"({"event":"initialized","seq":2,"type":"event"})"),
        json::parse(R"({"command":"next","message":"","request_seq":3,"seq":3,"success":"yes",
                        "type":"response"})"),
        json::parse(R"({"event":"terminated","seq":4,"type":"event"})"),
    };
    const auto check = testsupport::validateMessages(transcript);
    // Here the validation under test tells by itself whether the checker ran, so no separate probe
    // is needed.
    if (!check.ran) GTEST_SKIP() << "no protocol schema at " << testsupport::dapSchemaPath();
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_NE(check.report.find("message 2"), std::string::npos) << check.report;
}

}  // namespace
