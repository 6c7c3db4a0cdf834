#pragma once
// Everything the session writes to the editor goes through here: responses
// and events, numbered from one counter and written whole through the
// framed output. Used by the request thread and the replay thread at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/ProtocolMessages.h"

namespace vscode_debug {

// The id that accompanies every failed request.
constexpr int kRequestErrorId = 3001;

// The longest message of a failed response; a longer one is cut, with a
// marker giving its whole length.
constexpr std::size_t kLongestErrorMessage = 500;

// Marks the response as failed with the text as its message; seq, type,
// request_seq and command stay as they were.
void PrepareErrorResponse(Response& response, int id, const std::string& text);

class MessageChannel {
  public:
    explicit MessageChannel(JSONOutput& output) : out(output) {}

    // Hands out 2, 3, 4, ... Once every message is renumbered as it is
    // written, a number drawn before is of no use: 0 then.
    int nextSequenceNumber() { return renumber ? 0 : ++sequenceNumber; }
    // Taken by value: a message moved in is numbered in place, never copied.
    void send(nlohmann::json message);
    // Sends the messages in order, written at once: for many events in a row
    // (once every message is renumbered, each takes its number as it is
    // written, as with send). Taken by value: they are numbered in place.
    void sendAll(std::vector<nlohmann::json> messages);
    // Sends events written as JSON text but for their seq, as sendAll does:
    // each goes out as its text, the next number, then `afterSeq` (the
    // same for every event: see OutputEventText). Taken by value: each text
    // is completed in place, never copied.
    void sendWrittenEvents(std::vector<std::string> beforeSeq, const std::string& afterSeq);
    // From now on every message takes the next number as it is written, so
    // the numbers on the wire go up by one from message to message
    // (responses no longer repeat their request's number).
    void renumberEveryMessage() { renumber = true; }

    // A failed answer to the request: its seq (a fresh one when it has none),
    // command and request_seq, success false, the text as message and 3001
    // as error id.
    nlohmann::json failedResponse(const Request& request, const std::string& text);
    // The request's seq and command, as far as the parsed body gives them.
    static Request headerOf(const nlohmann::json& request);

    JSONOutput& output() { return out; }

  private:
    JSONOutput& out;
    std::atomic<std::int32_t> sequenceNumber{1};
    std::atomic<bool> renumber{false};
    // Held while a renumbered message takes its number and is written (and
    // while written events take theirs).
    std::mutex sendMutex;
};

}  // namespace vscode_debug
