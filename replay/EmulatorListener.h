#pragma once
// The emulator's view of the event loop: the calls it makes on its own thread
// while it replays. ReplayDebugEventLoop implements it; tests use fakes.

#include <chrono>
#include <string>
#include <thread>

namespace orvreplay {

// Action codes passed between the event loop and the emulator.
enum ActionCode : int {
    kActionStopped = 0,
    kActionStepInto = 2,
    kActionStepOver = 3,
    kActionContinue = 4,
    kActionStepOut = 5,
};

class EmulatorListener {
public:
    virtual ~EmulatorListener() = default;
    // A moment is reported; the answer is the action code to follow.
    virtual int processGetAction(std::string sourceName, int line) = 0;
    // Polled while stopped: the code the user's last command set, 0 for none.
    virtual int processDebugIdle() = 0;
    // The timeline has ended.
    virtual void stopEmulation() = 0;
    // Receives the emulator's thread id text when linked.
    virtual void setThreadId(const std::string& threadId) = 0;
    // Whether the user asked the running replay to pause; checked at every
    // advance, so a continue reports the next moment while it is set.
    virtual bool isPauseRequested() { return false; }
    // Called while stopped between two polls of processDebugIdle: returns
    // when a command may have arrived, after at most maxWait.
    virtual void waitForCommand(std::chrono::milliseconds maxWait) {
        std::this_thread::sleep_for(maxWait);
    }
};

}  // namespace orvreplay
