/*
 * Turns what the session and the replay report into protocol events and writes them to the
 * channel. Each method builds one event, draws its sequence number from the channel, fills in the
 * body and sends it at once. The methods that report on a running replay swallow exceptions, so a
 * failed write costs that message and the replay goes on; initialized and capabilities let a
 * failure reach their caller. A stop and the end first wait for the logpoint printer, so both can
 * block the thread that reports them.
 */
#include "session/SessionEvents.h"

#include <utility>

#include "dap/ProtocolOutput.h"
#include "dap/ProtocolResponses.h"
#include "replay/timeline/TimestampText.h"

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
        // Only this cause depends on the mode: without time travel it leaves the switch and is
        // worded as a plain step by the last return.
        case StopCause::Breakpoint:
            if (timeTravel) return {"breakpoint", ""};
            break;
        case StopCause::DataBreakpoint:
            return {"data breakpoint", report.dataStopDescription};
        case StopCause::Pause:
            return {"pause", ""};
        case StopCause::Entry:
            return {"entry", ""};
        // Both ends of the recording keep the reason "step"; the description alone tells them
        // apart from an ordinary step.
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

void SessionEvents::workspaceLacksEverySource(const std::string& firstSource,
                                              const std::string& searched) {
    try {
        dap::OutputEvent event;
        event.seq = channel.nextSequenceNumber();
        event.body.category = "important";
        event.body.output =
            "The workspace " +
            (searched.empty() ? std::string("(none given)") : "\"" + searched + "\"") +
            " holds none of the recorded sources, so no stop can be shown; the "
            "first looked for is " +
            firstSource + "\n";
        channel.send(event);
    } catch (...) {
        // Lost: the replay goes on.
    }
}

void SessionEvents::initialized() {
    dap::InitializedEvent event;
    event.seq = channel.nextSequenceNumber();
    channel.send(event);
}

void SessionEvents::capabilities(const std::vector<std::pair<std::string, bool>>& changed,
                                 const std::vector<std::string>& completionTriggers) {
    dap::CapabilitiesEvent event;
    event.seq = channel.nextSequenceNumber();
    event.body.capabilities = changed;
    event.body.completionTriggerCharacters = completionTriggers;
    channel.send(event);
}

void SessionEvents::stopped(const StopReport& report) {
    try {
        // Waits before the number is drawn, so that the time spent waiting does not lie between
        // numbering the event and sending it. If the wait throws, the stop is not sent either.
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

void SessionEvents::conditionFailed(const orvreplay::ConditionFault& fault,
                                    const orvreplay::Timeline& timeline) {
    try {
        dap::OutputEvent event;
        event.seq = channel.nextSequenceNumber();
        event.body.category = "console";
        std::string where;
        // The source, line and time are looked up only for a moment the timeline holds; for any
        // other the place is left out, as in "of breakpoint 2 failed: " followed by the message.
        if (timeline.contains(fault.moment)) {
            where = " at " + std::string(timeline.text(timeline.sourceName(fault.moment))) + ":" +
                    std::to_string(timeline.line(fault.moment)) + " (" +
                    orvreplay::timestampText(timeline.timestamp(fault.moment)) + ")";
        }
        // Nothing here counts calls: each call writes a line, so the words "said once" hold only
        // if the caller reports a condition once.
        event.body.output = "The condition \"" + fault.condition + "\" of breakpoint " +
                            std::to_string(fault.breakpointId) + " failed" + where + ": " +
                            fault.message +
                            ". It does not hold where it fails; this is said once.\n";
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
