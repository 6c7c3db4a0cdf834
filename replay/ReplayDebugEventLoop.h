#pragma once
// The bridge between the request thread (the debug session) and the replay
// thread (the emulator's debug loop). It owns the emulator and its thread,
// keeps the editor's breakpoints per source, holds the action code that tells
// the emulator to run, step or wait, evaluates every reported moment into
// protocol frames and scopes, and decides whether the replay stops there.
//
// Concerns live in separate files:
//   ReplayDebugEventLoop.cpp    construction, thread, commands, breakpoints
//   EventLoopStopDecision.cpp   the answer to a reported moment
//   EventLoopEvaluation.cpp     frames and scopes of a moment

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dap/ProtocolResponses.h"
#include "dap/ProtocolTypes.h"
#include "replay/EmulatorListener.h"
#include "replay/QuenxSource.h"
#include "replay/ReplayHalvornEmulator.h"
#include "replay/ReplayHost.h"
#include "replay/ResetEvent.h"

namespace brisel::debug {

// The replay thread's entry: runs the emulator's debug loop. Whatever fails in
// it is logged and ends the replay with the listener's stopEmulation; nothing
// escapes the thread.
void emulatorWorker(orvreplay::ReplayHalvornEmulator* emulator,
                    orvreplay::EmulatorListener* listener);

class ReplayDebugEventLoop : public orvreplay::EmulatorListener {
public:
    // Opens the recording database and creates the emulator; the replay thread
    // is started later, by startEmulation.
    ReplayDebugEventLoop(std::string databasePath, std::string executionId, ReplayHost* session);
    // Stops and joins the replay thread.
    ~ReplayDebugEventLoop() override;
    ReplayDebugEventLoop(const ReplayDebugEventLoop&) = delete;
    ReplayDebugEventLoop& operator=(const ReplayDebugEventLoop&) = delete;

    // --- request thread
    void startEmulation();
    // Ends the replay thread at its next advance or wait and joins it; later
    // calls do nothing. Called at disconnect and by the session's destructor.
    void shutdown();
    void UIContinue();
    void UIStepOver();
    void UIStepInto();
    void UIStepOut();
    // Asks a running replay to stop at the next moment the workspace can show;
    // false (and nothing changes) when the replay is stopped, not started or
    // ended.
    bool UIPause();
    void sendAllBreakPointToEmulator();
    // Replaces the breakpoints of one source, registered under name (the
    // upper-case stem of the file name); a source registered before keeps its
    // first file name and path.
    void setBreakPoints(const std::string& name, const std::string& fileName,
                        const std::string& path,
                        const std::vector<std::pair<int, std::string>>& lines);
    // A copy of the source registered under name; empty when none.
    QuenxSource getSource(const std::string& name) const;

    // Locks the state the replay thread changes while it advances and
    // evaluates: hold it while reading the frames, scopes and handles below.
    std::unique_lock<std::mutex> lockState() const {
        return std::unique_lock<std::mutex>(emulator->getStateMutex());
    }
    const std::vector<vscode_debug::StackFrame>& getTopFrames() const { return topFrames; }
    const std::vector<vscode_debug::StackFrame>& getCallerFrames() const { return callerFrames; }
    const std::vector<vscode_debug::Scope>& getTopScopes() const { return topScopes; }
    orvreplay::ReplayHalvornEmulator& getEmulator() { return *emulator; }

    int getActionCode() const { return actionCode; }
    bool hasEnded() const { return ended; }
    const std::string& getThreadId() const { return threadId; }

    // --- replay thread (EmulatorListener)
    int processGetAction(std::string sourceName, int line) override;
    int processDebugIdle() override;
    void stopEmulation() override;
    void setThreadId(const std::string& id) override { threadId = id; }
    bool isPauseRequested() override;
    void waitForCommand(std::chrono::milliseconds maxWait) override;

    bool hasBreakPoint(const std::string& name, int line, std::string& condition) const;
    // Evaluates a reported moment: first releases what the previous report
    // registered unless it stopped (keepReportRegistrations), then lists the
    // frames and the current frame's scopes.
    void evalLoop();
    void doEvalStack();
    // Fills topScopes for the current frame: Local, then Static, Private and
    // Public as the environment shows them; empty scopes are left out.
    void doEvalScope();
    // Keeps the frames and scopes registered by the last evaluated report:
    // called when the replay stops there and the editor is told of them.
    void keepReportRegistrations() { reportKept = true; }

    // --- request thread, under lockState()
    // Fills body with the value a watch expression names in the innermost
    // frame of the last report; false (body untouched) when no report has
    // listed a frame yet.
    bool getWatchExpressionValue(vscode_debug::EvaluateResponseBody& body,
                                 std::string expression);

private:
    static constexpr std::chrono::milliseconds kConfiguredPollInterval{5};

    void postCommand(int code);
    // Blocks until the session is configured; false when shutting down first.
    bool waitUntilConfigured();
    // Marks the replay stopped and clears a pending pause.
    void enterStopped();
    vscode_debug::StackFrame makeFrame(const orvreplay::ReplayStackFrame& frame, int id,
                                       const FileCache* resolved) const;

    // Changed by the request thread (setBreakPoints), read by the replay
    // thread (hasBreakPoint): guarded by sourcesMutex.
    std::unordered_map<std::string, std::shared_ptr<QuenxSource>> sources;
    mutable std::mutex sourcesMutex;
    std::unique_ptr<orvreplay::ReplayHalvornEmulator> emulator;
    ReplayHost* session;
    // Written by the replay thread while it evaluates a moment, read by the
    // request thread: both under the emulator's state mutex (lockState).
    std::vector<vscode_debug::StackFrame> topFrames;
    std::vector<vscode_debug::StackFrame> callerFrames;
    std::vector<vscode_debug::Scope> topScopes;
    // The handles registered while evaluating the last report, [first, end)
    // in each registry, and whether that report stopped. Replay thread only.
    // Releasing the registrations of reports that never stopped keeps a long
    // run of reports (sources missing from the workspace, breakpoints the
    // editor removed) from growing the registries without bound.
    struct HandleRange {
        int32_t first = 0;
        int32_t end = 0;
    };
    HandleRange reportFrames;
    HandleRange reportContainers;
    bool reportKept = true;
    bool breakpointsPending = true;  // request thread only
    std::string threadId;            // set once at construction
    std::atomic<int> actionCode{orvreplay::kActionStopped};
    int initialActionCode = orvreplay::kActionContinue;  // replay thread only

    // Whether the replay runs (started, not stopped, not ended) and whether a
    // pause is pending: changed together under commandMutex by both threads.
    mutable std::mutex commandMutex;
    bool running = false;
    bool pauseRequested = false;
    std::atomic<bool> ended{false};

    // Signalled by every command; the stopped replay thread waits on it.
    ResetEvent stepEvent;
    // Wakes the wait for configuration at shutdown.
    std::mutex lifecycleMutex;
    std::condition_variable lifecycleCondition;
    std::atomic<bool> shuttingDown{false};
    std::thread replayThread;
};

}  // namespace brisel::debug
