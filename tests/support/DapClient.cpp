/*
 * Drives a child program over its stdin and stdout with Content-Length frames, and checks the
 * collected messages with an external validator. A request is numbered, framed and written to the
 * child. Output is read only while a wait, a quiet check or the wait for exit runs: raw bytes
 * gather in pendingBytes, takeFrames cuts whole messages off them, and each message goes both to
 * received, which only grows, and to untaken, from which the waits remove what they match.
 * Messages a wait passes over stay in untaken for later ones.
 */
#include "tests/support/DapClient.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace testsupport {

namespace {

const std::string kLengthHeader = "Content-Length: ";
const std::string kHeaderEnd = "\r\n\r\n";

}  // namespace

// The length counts bytes, not characters, so a two-byte UTF-8 letter adds 2. A body of {} becomes
// "Content-Length: 2", a blank line and the two braces.
std::string frame(const std::string& body) {
    return kLengthHeader + std::to_string(body.size()) + kHeaderEnd + body;
}

nlohmann::json makeRequest(int seq, const std::string& command, const nlohmann::json& arguments) {
    nlohmann::json request = {{"seq", seq}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) request["arguments"] = arguments;
    return request;
}

// With a 2-byte body {} followed by "Cont", the header ends at 17, the body starts at 21 and 23
// bytes are erased. The next round finds no header end in "Cont" and leaves it for a later call.
std::vector<nlohmann::json> takeFrames(std::string& bytes) {
    std::vector<nlohmann::json> messages;
    for (;;) {
        const auto headerEnd = bytes.find(kHeaderEnd);
        if (headerEnd == std::string::npos) break;
        if (bytes.compare(0, kLengthHeader.size(), kLengthHeader) != 0)
            throw std::runtime_error("frame without Content-Length: " + bytes.substr(0, 60));
        const std::string digits =
            bytes.substr(kLengthHeader.size(), headerEnd - kLengthHeader.size());
        // std::stoul alone would take "12abc" as 12 and accept a sign or leading spaces. A second
        // header field after the length is refused here too, since its text lands in digits.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            throw std::runtime_error("bad Content-Length header: " + bytes.substr(0, headerEnd));
        const std::size_t length = std::stoul(digits);
        const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
        // The header stays in the buffer with the partial body and is parsed again once more bytes
        // have come.
        if (bytes.size() < bodyStart + length) break;
        messages.push_back(nlohmann::json::parse(bytes.substr(bodyStart, length)));
        bytes.erase(0, bodyStart + length);
    }
    return messages;
}

DapClient::DapClient(std::vector<std::string> extraArgs, std::vector<std::string> extraEnv) {
    std::vector<std::string> args = {QX_BINARY};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    child = std::make_unique<ChildProcess>(args, extraEnv);
}

int DapClient::sendRequest(const std::string& command, const nlohmann::json& arguments) {
    const int seq = nextSeq++;
    sendBody(makeRequest(seq, command, arguments).dump());
    return seq;
}

// Events that arrive before the response stay available to waitForEvent. A response that reports a
// failure is returned like any other; only silence throws.
nlohmann::json DapClient::request(const std::string& command, const nlohmann::json& arguments,
                                  std::chrono::milliseconds timeout) {
    const int seq = sendRequest(command, arguments);
    auto response = waitForResponse(seq, timeout);
    if (!response) throw std::runtime_error("no response to " + command);
    return *response;
}

void DapClient::sendBody(const std::string& body) { sendRaw(frame(body)); }

void DapClient::sendRaw(const std::string& bytes) { child->write(bytes); }

void DapClient::readAvailable(std::chrono::milliseconds timeout) {
    std::string chunk;
    if (child->readSome(chunk, timeout)) pendingBytes += chunk;
    for (auto& message : takeFrames(pendingBytes)) {
        // The copy has to come before the move, which leaves message without its content.
        received.push_back(message);
        untaken.push_back(std::move(message));
    }
    errText += child->drainStderr();
}

std::optional<nlohmann::json> DapClient::waitFor(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The scan comes before any read, so a message that arrived earlier is found even with a
        // zero timeout. The oldest match wins: two events of the same name come out in order by
        // two calls.
        for (auto it = untaken.begin(); it != untaken.end(); ++it) {
            if (!match(*it)) continue;
            nlohmann::json found = std::move(*it);
            untaken.erase(it);
            return found;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Reads wait at most 100 ms at a time, and less near the deadline, before untaken is
        // searched again.
        readAvailable(std::min<std::chrono::milliseconds>(left, 100ms));
    }
}

std::optional<nlohmann::json> DapClient::waitForResponse(int requestSeq,
                                                         std::chrono::milliseconds timeout) {
    return waitFor(
        [requestSeq](const nlohmann::json& m) {
            // The default -1 keeps a response without request_seq from matching, since sent
            // requests count from 1.
            return m.value("type", "") == "response" && m.value("request_seq", -1) == requestSeq;
        },
        timeout);
}

std::optional<nlohmann::json> DapClient::waitForEvent(const std::string& name,
                                                      std::chrono::milliseconds timeout) {
    return waitFor(
        [&name](const nlohmann::json& m) {
            return m.value("type", "") == "event" && m.value("event", "") == name;
        },
        timeout);
}

// Compares the transcript's size, not untaken, so messages read earlier but never taken do not
// count as noise.
bool DapClient::staysQuiet(std::chrono::milliseconds period) {
    const std::size_t before = received.size();
    const auto deadline = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < deadline) readAvailable(20ms);
    return received.size() == before;
}

int DapClient::closeAndWait(std::chrono::milliseconds timeout) {
    child->closeStdin();
    return waitForExit(timeout);
}

int DapClient::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Drain stdout until the program closes it, so it never blocks on a full pipe.
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child->outFd(), POLLIN, 0};
        // The 50 ms limit brings control back to the deadline check when the program writes
        // nothing.
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::read(child->outFd(), buffer, sizeof buffer);
        // A read of 0 means stdout was closed. EAGAIN and EINTR are passing conditions and are
        // tried again; other errors end the loop.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (n > 0) pendingBytes.append(buffer, static_cast<std::size_t>(n));
    }
    for (auto& message : takeFrames(pendingBytes)) {
        received.push_back(message);
        untaken.push_back(std::move(message));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Draining uses up part of the same timeout: after 4 s of 10 s, 6 s remain. The floor of 100
    // ms lets a program that closed stdout just at the deadline still finish.
    const int status = child->wait(std::max<std::chrono::milliseconds>(left, 100ms));
    errText += child->drainStderr();
    return status;
}

std::string DapClient::stderrText() {
    errText += child->drainStderr();
    return errText;
}

std::string dapSchemaPath() { return QX_DAP_SCHEMA; }

SchemaCheck validateMessagesWith(const std::string& schemaPath,
                                 const std::vector<nlohmann::json>& messages) {
    // The validator's status when it finds no schema to check against.
    constexpr int kNoSchema = 3;
    const std::string transcriptPath = makeTempDir(testTmpDir(), "dap") + "/transcript.jsonl";
    std::string lines;
    // dump without indentation escapes line breaks inside strings, so each message takes exactly
    // one line.
    for (const auto& message : messages) lines += message.dump() + "\n";
    writeFile(transcriptPath, lines);
    const auto result =
        runProgram({"/usr/bin/python3", std::string(QX_SOURCE_DIR) + "/tests/tools/validate_dap.py",
                    schemaPath, transcriptPath});
    SchemaCheck check;
    // Any other status, a crash of the validator included, counts as a run, so
    // expectMessagesFitTheSchema reports it.
    check.ran = result.exitStatus != kNoSchema;
    check.exitStatus = result.exitStatus;
    check.report = result.out + result.err;
    return check;
}

SchemaCheck validateMessages(const std::vector<nlohmann::json>& messages) {
    return validateMessagesWith(dapSchemaPath(), messages);
}

void expectMessagesFitTheSchema(const std::vector<nlohmann::json>& messages) {
    const SchemaCheck check = validateMessages(messages);
    if (check.ran) {
        EXPECT_EQ(check.exitStatus, 0) << check.report;
    }
}

}  // namespace testsupport
