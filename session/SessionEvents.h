#pragma once
// The events the session writes: initialized when a launch succeeds, and
// the replay's stops and end, which the replay thread reports. A message
// that cannot be written is lost; nothing escapes to the replay thread.

#include <string>
#include <utility>
#include <vector>

#include "dap/MessageChannel.h"
#include "session/ReplayDebugEventLoop.h"

namespace brisel::debug {

class SessionEvents : public ReplayEvents {
public:
    explicit SessionEvents(vscode_debug::MessageChannel& channel) : channel(channel) {}

    void initialized();
    // The capabilities that changed since the initialize response.
    void capabilities(const std::vector<std::pair<std::string, bool>>& changed);
    // The replay has one thread, id 1; a stop stops all of it.
    void stopped(const StopReport& report) override;
    void terminated() override;

private:
    vscode_debug::MessageChannel& channel;
};

}  // namespace brisel::debug
