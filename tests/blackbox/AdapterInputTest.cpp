// The adapter's reader under malformed input: bad frames, bad bodies, huge
// lengths. It keeps answering afterwards and exits with 0 when stdin closes.

#include <gtest/gtest.h>

#include "tests/support/DapClient.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using testsupport::frame;
using namespace std::chrono_literals;

class AdapterInput : public ::testing::Test {
  protected:
    // The next request still gets its answer.
    void expectStillAnswering() {
        const json response = client.request("threads");
        EXPECT_EQ(response["success"], true);
    }

    void finish() {
        EXPECT_EQ(client.closeAndWait(), 0);
        testsupport::expectMessagesFitTheSchema(client.transcript());
    }

    DapClient client;
};

TEST_F(AdapterInput, MalformedBodiesAreReportedOnStderrAndSkipped) {
    const std::string bodies[] = {
        "not json",
        "[1,2]",
        R"({"command":5,"seq":1})",
        R"({"seq":1,"type":"request"})",
        std::string("{\"command\":\"thr\xFF\"}"),
        "",
    };
    // A good request after each bad body shows that the reader found the start of the next frame.
    for (const auto& body : bodies) {
        client.sendRaw(frame(body));
        expectStillAnswering();
    }
    const std::string err = client.stderrText();
    std::size_t failures = 0;
    // Counts the reports by searching again one character after each hit.
    for (auto at = err.find("JSON dispatch failed!\n"); at != std::string::npos;
         at = err.find("JSON dispatch failed!\n", at + 1))
        ++failures;
    EXPECT_EQ(failures, 5u) << err;  // the empty body carries no message at all
    finish();
}

TEST_F(AdapterInput, BadLengthHeadersNeverStopTheReader) {
    // The lower-case header must not count as a length. If it did, the reader would take the first
    // two bytes of the next request as its body and lose that request.
    const std::string blocks[] = {
        "Content-Length: -1\r\n\r\n", "Content-Length: abc\r\n\r\n", "Content-Length: \r\n\r\n",
        "content-length: 2\r\n\r\n",  "X-Other: 1\r\n\r\n",          "\r\n",
    };
    for (const auto& block : blocks) {
        client.sendRaw(block);
        expectStillAnswering();
    }
    EXPECT_NE(client.stderrText().find("is not a number"), std::string::npos);
    finish();
}

TEST_F(AdapterInput, LengthAboveTheBoundIsSkippedWithoutAllocation) {
    // 67108865 bytes, one more than 64 MiB.
    const std::size_t length = 64u * 1024 * 1024 + 1;
    client.sendRaw("Content-Length: " + std::to_string(length) + "\r\n\r\n");
    const std::string chunk(1024 * 1024, ' ');
    // The whole body is sent, because the reader has to discard exactly that many bytes to meet
    // the next header. That takes 64 chunks of 1 MiB and a last one of a single byte.
    for (std::size_t sent = 0; sent < length; sent += chunk.size())
        client.sendRaw(chunk.substr(0, std::min(chunk.size(), length - sent)));
    expectStillAnswering();
    EXPECT_NE(client.stderrText().find("above the limit"), std::string::npos);
    finish();
}

TEST_F(AdapterInput, HugeLengthWaitsForItsBytesAndEndsCleanlyAtEndOfInput) {
    expectStillAnswering();
    // Neither length can be met by the few bytes sent, so no request is tried after them: it would
    // be taken for body bytes. The first is the largest 32-bit unsigned number, the second does
    // not fit in 64 bits.
    client.sendRaw("Content-Length: 4294967295\r\n\r\n{\"seq\":2}");
    client.sendRaw("Content-Length: 99999999999999999999\r\n\r\n");
    finish();
}

TEST_F(AdapterInput, RequestDeliveredByteByByteIsAnswered) {
    const std::string bytes =
        frame(testsupport::makeRequest(1, "initialize", {{"adapterID", "q"}}).dump());
    // One send per character splits the header, the blank line and the body at every possible
    // place.
    for (char c : bytes) client.sendRaw(std::string(1, c));
    const auto response = client.waitForResponse(1);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ((*response)["command"], "initialize");
    finish();
}

TEST_F(AdapterInput, BodyCutShortByEndOfInputIsDropped) {
    // The header promises 500 bytes and the body is shorter, so the request never becomes complete
    // and must not be answered.
    client.sendRaw("Content-Length: 500\r\n\r\n" + testsupport::makeRequest(1, "threads").dump());
    finish();
    EXPECT_TRUE(client.transcript().empty());
}

}  // namespace
