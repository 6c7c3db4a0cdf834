#pragma once
// A protocol client for black-box tests: starts the program in its adapter
// mode, sends framed requests and collects every framed message it writes.
// Every wait has a timeout; every message received is kept in the transcript.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace testsupport {

using namespace std::chrono_literals;

// Takes every complete framed message off the front of bytes, leaving an
// incomplete tail. Throws std::runtime_error on a frame that is not
// "Content-Length: N\r\n\r\n" followed by a JSON body.
std::vector<nlohmann::json> takeFrames(std::string& bytes);

// The body of a request message with the given seq.
nlohmann::json makeRequest(int seq, const std::string& command,
                           const nlohmann::json& arguments = nullptr);

std::string frame(const std::string& body);

class DapClient {
  public:
    explicit DapClient(std::vector<std::string> extraArgs = {},
                       std::vector<std::string> extraEnv = {});

    // Sends the request with the next seq and waits for the response to it.
    // Throws std::runtime_error when none arrives in time.
    nlohmann::json request(const std::string& command, const nlohmann::json& arguments = nullptr,
                           std::chrono::milliseconds timeout = 10s);
    // Sends the request with the next seq; returns that seq.
    int sendRequest(const std::string& command, const nlohmann::json& arguments = nullptr);
    void sendBody(const std::string& body);
    void sendRaw(const std::string& bytes);

    // The first message not yet taken that satisfies the predicate.
    std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds timeout);
    std::optional<nlohmann::json> waitForResponse(int requestSeq,
                                                  std::chrono::milliseconds timeout = 10s);
    std::optional<nlohmann::json> waitForEvent(const std::string& name,
                                               std::chrono::milliseconds timeout = 10s);
    // Reads for the whole period; true when no message arrived in it.
    bool staysQuiet(std::chrono::milliseconds period);

    // Closes stdin and waits for the exit status (-1 when killed).
    int closeAndWait(std::chrono::milliseconds timeout = 10s);
    // Waits for the program to end on its own, stdin left open, keeping what
    // it writes meanwhile; the exit status, -1 when it had to be killed.
    int waitForExit(std::chrono::milliseconds timeout = 10s);
    std::string stderrText();

    // Every message received so far, in order of arrival.
    const std::vector<nlohmann::json>& transcript() const { return received; }
    int lastSeq() const { return nextSeq - 1; }

  private:
    void readAvailable(std::chrono::milliseconds timeout);

    std::unique_ptr<ChildProcess> child;
    std::string pendingBytes;
    std::string errText;
    std::vector<nlohmann::json> received;
    std::deque<nlohmann::json> untaken;
    int nextSeq = 1;
};

struct SchemaCheck {
    bool ran = false;  // false when the schema file is absent
    int exitStatus = -1;
    std::string report;
};

// Checks each message against the schema definition of its own kind with
// tests/tools/validate_dap.py, against the given schema file.
SchemaCheck validateMessagesWith(const std::string& schemaPath,
                                 const std::vector<nlohmann::json>& messages);
// The same against the protocol's schema (dapSchemaPath).
SchemaCheck validateMessages(const std::vector<nlohmann::json>& messages);

// Expects every message to fit the protocol's schema. Without the schema
// this step alone is left out (the test's other checks stand, and ctest
// says once, after the run, that no message was checked).
void expectMessagesFitTheSchema(const std::vector<nlohmann::json>& messages);

// Where the protocol's JSON schema is expected.
std::string dapSchemaPath();

}  // namespace testsupport
