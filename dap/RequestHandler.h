#pragma once
// The one road of every request: its typed record is read once from the
// parsed request, the answer builds the message to write, and whatever the
// JSON library or the records throw (a missing or mistyped member) becomes a
// failed response whose message names the command and the member at fault,
// e.g. "launch: arguments.replayExecId must be a string". An answer that is
// null writes nothing. An after-response step, when given, runs once the
// answer is written, whatever it was (the handler's PostRun).

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "dap/Handler.h"
#include "dap/MessageChannel.h"

namespace vscode_debug {

template <typename Typed>
class RequestHandler : public Handler {
  public:
    using Answer = std::function<nlohmann::json(const Typed&)>;
    using AfterResponse = std::function<void()>;

    RequestHandler(MessageChannel& channel, Answer answer, AfterResponse after = nullptr)
        : channel(channel), answer(std::move(answer)), after(std::move(after)) {}

    void handleMethod(const nlohmann::json& request) override {
        nlohmann::json message;
        std::string failure;
        try {
            message = answer(request.get<Typed>());
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the request could not be handled";
        }
        if (!failure.empty()) {
            const Request header = MessageChannel::headerOf(request);
            message = channel.failedResponse(header, header.command + ": " + failure);
        }
        if (!message.is_null()) channel.send(std::move(message));
        if (after) after();
    }

  private:
    MessageChannel& channel;
    Answer answer;
    AfterResponse after;
};

}  // namespace vscode_debug
