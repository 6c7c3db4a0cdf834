#pragma once
// Launched sessions kept from one input to the next. Launching costs far
// more than most inputs (a replay thread, a recording load with a thread of
// its own, a checkpoint thread and a dozen requests), so a session whose
// input only inspected or moved the replay or set breakpoints is kept, and
// the next input starts where a fresh launch would: the first stop, under
// the launch's breakpoints. An input that did anything else (initialized
// again, asked for goto targets, launched again, ended the replay,
// restarted it) drops its session, and the next input of that mode makes a
// new one; an initialize or gotoTargets that was refused keeps it, and so
// does a refused launch of a launched session (the environment description
// and the workspace it replaced are put back).
//
// What a kept session does not start afresh: the frame ids and variable
// references it hands out keep counting up (time travel makes the old ones
// stale at every move), and the responses before the input are forgotten.
// With freshSessions() (SessionHarness.h) every input gets a new session.

#include <array>
#include <memory>

#include "fuzz/support/SessionHarness.h"

namespace qxfuzz {

class SessionPool {
  public:
    enum class Mode {
        Fresh,       // never launched
        Launched,    // launched and stopped at its first breakpoint
        TimeTravel,  // launched with time travel and stopped on entry
    };

    SessionPool();

    // A session of the mode in its first state, for one input.
    SessionHarness& acquire(Mode mode);
    // Waits for the stop (or the end) of every command the session accepted
    // during the input; true when the replay moved, or the session is new
    // (its first stop was never looked at).
    bool settle();
    // Keeps the session for the next input, back at its first stop, or
    // drops it (see above); settles first when the input did not.
    void release();

  private:
    bool keepable() const;
    std::unique_ptr<SessionHarness> launch(Mode mode) const;

    std::array<std::unique_ptr<SessionHarness>, 3> sessions;
    std::array<int, 3> inputs{};  // inputs each kept session has served
    Mode current = Mode::Fresh;
    OutputWatcher::Counts before;
    bool isNew = false;
    bool moved = false;
    bool settled = false;
    const bool alwaysFresh;
};

}  // namespace qxfuzz
