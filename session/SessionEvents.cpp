/*
 * Each event is built as a typed record, numbered from the channel's sequence and sent at once;
 * the replay's stop and end swallow exceptions, while the launch-time events let them reach the
 * caller.
 */
#include "session/SessionEvents.h"

#include "dap/ProtocolResponses.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

constexpr int kReplayThreadId = 1;

}  // namespace

void SessionEvents::initialized() {
    dap::InitializedEvent event;
    event.seq = channel.nextSequenceNumber();
    channel.send(event);
}

void SessionEvents::capabilities(const std::vector<std::pair<std::string, bool>>& changed) {
    dap::CapabilitiesEvent event;
    event.seq = channel.nextSequenceNumber();
    event.body.capabilities = changed;
    channel.send(event);
}

void SessionEvents::stopped(const StopReport& report) {
    // The try also covers building the event, since copying the report's strings and ids can throw
    // too.
    try {
        dap::StoppedEvent event;
        event.seq = channel.nextSequenceNumber();
        event.body.reason = report.reason;
        event.body.description = report.description;
        event.body.threadId = kReplayThreadId;
        event.body.allThreadsStopped = true;
        event.body.hitBreakpointIds = report.hitBreakpointIds;
        channel.send(event);
    } catch (...) {
    }
}

void SessionEvents::terminated() {
    // The terminate request calls this as well, after sending its response, so a failure here
    // cannot disturb that request.
    try {
        dap::TerminatedEvent event;
        event.seq = channel.nextSequenceNumber();
        channel.send(event);
    } catch (...) {
    }
}

}  // namespace brisel::debug
