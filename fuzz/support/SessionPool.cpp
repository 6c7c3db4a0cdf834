#include "fuzz/support/SessionPool.h"

#include <set>
#include <string>

namespace qxfuzz {
namespace {

// Commands that change a session beyond what release() restores (the
// position and the breakpoints); every other command, an unknown one too,
// leaves a kept session as a fresh one once the replay is back at its
// first stop and the launch's breakpoints are set again. A refused restart
// may still have replaced the workspace and the environment the next
// launch uses.
const std::set<std::string> kLasting = {"configurationDone", "disconnect", "terminate", "restart"};
// Commands that change a session only when they succeed: a refused one
// was stopped by its arguments before it touched anything (goto targets
// are remembered by the session: a goto to them works from then on), or,
// a launch, replaced only the environment description and the workspace,
// which release() puts back in a launched session.
const std::set<std::string> kLastingWhenAccepted = {"initialize", "gotoTargets", "launch"};

// A kept session is dropped after this many inputs all the same: breakpoint
// ids and handles it hands out keep growing.
constexpr int kMostInputsPerSession = 512;

// Commands that, accepted, stop or end the replay once each.
const std::set<std::string> kMoving = {"continue",        "next",         "stepIn",
                                       "stepOut",         "stepBack",     "goto",
                                       "reverseContinue", "restartFrame", "restart"};

std::size_t indexOf(SessionPool::Mode mode) { return static_cast<std::size_t>(mode); }

}  // namespace

SessionPool::SessionPool() : alwaysFresh(freshSessions()) {}

std::unique_ptr<SessionHarness> SessionPool::launch(Mode mode) const {
    auto harness = std::make_unique<SessionHarness>();
    if (mode != Mode::Fresh) harness->launchOnSmallRecording(mode == Mode::TimeTravel);
    return harness;
}

SessionHarness& SessionPool::acquire(Mode mode) {
    current = mode;
    std::unique_ptr<SessionHarness>& session = sessions[indexOf(mode)];
    isNew = !session;
    if (isNew) {
        session = launch(mode);
        inputs[indexOf(mode)] = 0;
    }
    inputs[indexOf(mode)] += 1;
    session->output().forgetResponses();
    before = session->output().counts();
    moved = false;
    settled = false;
    return *session;
}

// Whether every request of the input can be undone; any other leaves the
// session as the input made it.
bool SessionPool::keepable() const {
    const SessionHarness& session = *sessions[indexOf(current)];
    if (session.done() || inputs[indexOf(current)] >= kMostInputsPerSession) return false;
    if (session.output().counts().terminations > before.terminations) return false;
    for (const auto& answer : session.output().answersSince(before.responses)) {
        if (kLasting.count(answer.command) != 0 ||
            (answer.success && kLastingWhenAccepted.count(answer.command) != 0))
            return false;
        // What a session never launched had before a refused launch is not
        // a launch's to put back.
        if (current == Mode::Fresh && answer.command == "launch") return false;
    }
    return true;
}

bool SessionPool::settle() {
    SessionHarness& session = *sessions[indexOf(current)];
    settled = true;
    // A session that will be dropped is shut down with whatever it runs.
    if (!keepable()) return isNew || session.output().counts().stops > before.stops;
    int moves = 0;
    for (const auto& answer : session.output().answersSince(before.responses))
        moves += answer.success && kMoving.count(answer.command) != 0 ? 1 : 0;
    if (moves > 0) session.waitForStops(before, moves);
    moved = moves > 0;
    return isNew || moved;
}

void SessionPool::release() {
    std::unique_ptr<SessionHarness>& session = sessions[indexOf(current)];
    if (!settled) settle();
    if (alwaysFresh || !keepable() || (moved && current != Mode::TimeTravel)) {
        session.reset();
        return;
    }
    bool breakpointsSet = false;
    bool launchRefused = false;
    for (const auto& answer : session->output().answersSince(before.responses)) {
        // A refused setBreakpoints was stopped by its arguments (a source
        // path that does not exist, or a body that does not parse) before it
        // touched the registry.
        breakpointsSet = breakpointsSet || (answer.command == "setBreakpoints" && answer.success);
        launchRefused = launchRefused || answer.command == "launch";
    }
    if (launchRefused) session->restoreLaunchSettings();
    if (breakpointsSet && current != Mode::Fresh) session->restoreBreakpoints();
    if (moved) {
        // Back to the first stop: a restart stops on entry, as the launch did.
        const OutputWatcher::Counts beforeRestart = session->output().counts();
        const auto answer = session->call(95, "restart", "");
        require(answer && answer->value("success", false), "a kept session refused to restart");
        session->waitForStops(beforeRestart, 1);
    }
    // The input's responses go with it: what it allocated and did not keep
    // is then freed before it returns, and the fuzzer, which runs an input
    // again (then looks for leaks) when it allocated more than it freed,
    // does so only for inputs that really kept something.
    session->output().forgetResponses();
}

}  // namespace qxfuzz
