#include "session/SessionEvents.h"

#include <utility>

#include "dap/ProtocolResponses.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

constexpr int kReplayThreadId = 1;

}  // namespace

StoppedWords stoppedWordsOf(const StopReport& report, bool timeTravel) {
    using orvreplay::StopCause;
    switch (report.cause) {
        case StopCause::Step:
            break;
        case StopCause::Breakpoint:
            if (timeTravel) return {"breakpoint", ""};
            break;
        case StopCause::DataBreakpoint:
            return {"data breakpoint", report.dataStopDescription};
        case StopCause::Pause:
            return {"pause", ""};
        case StopCause::Entry:
            return {"entry", ""};
        case StopCause::StartOfRecording:
            return {"step", "Start of the recording"};
        case StopCause::EndOfRecording:
            return {"step", "End of the recording"};
        case StopCause::Goto:
            return {"goto", ""};
        case StopCause::Restart:
            return {"restart", ""};
    }
    return {"step", ""};
}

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
    try {
        logpoints.waitIdle();
        dap::StoppedEvent event;
        event.seq = channel.nextSequenceNumber();
        StoppedWords words = stoppedWordsOf(report, timeTravel);
        event.body.reason = std::move(words.reason);
        event.body.description = std::move(words.description);
        event.body.threadId = kReplayThreadId;
        event.body.allThreadsStopped = true;
        event.body.hitBreakpointIds = report.hitBreakpointIds;
        channel.send(event);
    } catch (...) {
    }
}

void SessionEvents::terminated() {
    try {
        logpoints.waitIdle();
        dap::TerminatedEvent event;
        event.seq = channel.nextSequenceNumber();
        channel.send(event);
    } catch (...) {
    }
}

}  // namespace brisel::debug
