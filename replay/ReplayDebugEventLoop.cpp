/*
 * Starts and ends the replay thread, passes it the editor's commands and stores breakpoints for
 * both threads. A command goes through postCommand, which stores the action code and then sets
 * stepEvent; the replay thread wakes in waitForCommand and picks the code up through
 * processDebugIdle, until enterStopped puts it back to stopped. Run and pause flags change under
 * commandMutex, the sources under sourcesMutex. Breakpoints must be sent to the emulator before
 * startEmulation, and shutdown has to finish before the members go away.
 */
#include "replay/ReplayDebugEventLoop.h"

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>

#include <algorithm>
#include <cctype>
#include <exception>

namespace brisel::debug {

namespace {

// Upper bound of one wait in waitForCommand: a request for 250 ms waits at most 100 ms, one for 20
// ms stays at 20.
constexpr std::chrono::milliseconds kMaxCommandWait{100};


void logError(const std::string& message) {
    try {
        boost::log::sources::severity_logger<boost::log::trivial::severity_level> logger;
        BOOST_LOG_SEV(logger, boost::log::trivial::error) << message;
    } catch (...) {
        // A failing log never ends the replay thread.
    }
}

std::string toUpperCopy(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

void emulatorWorker(orvreplay::ReplayHalvornEmulator* emulator,
                    orvreplay::EmulatorListener* listener) {
    try {
        emulator->startDebug();
        return;
    } catch (const std::exception& e) {
        logError(std::string("replay ended by an error: ") + e.what());
    } catch (...) {
        logError("replay ended by an unknown error");
    }
    // Reached after a failure only, since a normal return leaves above. Reporting can throw too,
    // and an exception leaving a thread's function would terminate the process.
    try {
        listener->stopEmulation();
    } catch (...) {
        logError("the end of the replay could not be reported");
    }
}

ReplayDebugEventLoop::ReplayDebugEventLoop(std::string databasePath, std::string executionId,
                                           ReplayHost* session)
    : emulator(std::make_unique<orvreplay::ReplayHalvornEmulator>(std::move(databasePath),
                                                                   std::move(executionId))),
      session(session) {
    emulator->setEventLoop(this);
}

ReplayDebugEventLoop::~ReplayDebugEventLoop() { shutdown(); }

void ReplayDebugEventLoop::startEmulation() {
    // Assigning to a std::thread that is still joinable terminates the process, so a second start
    // is ignored.
    if (replayThread.joinable() || shuttingDown) return;
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        // Set before the thread exists; set afterwards, it could overwrite the false written by an
        // early enterStopped or stopEmulation.
        running = true;
    }
    replayThread = std::thread(emulatorWorker, emulator.get(), this);
}

void ReplayDebugEventLoop::shutdown() {
    // Comes first so that a stopEmulation running from here on sends no terminate event.
    shuttingDown = true;
    emulator->requestStop();
    {
        // The empty critical section closes a gap: a waiter that checked shuttingDown under this
        // mutex is already waiting when the notification comes, so it can't miss it.
        std::lock_guard<std::mutex> lock(lifecycleMutex);
    }
    lifecycleCondition.notify_all();
    stepEvent.set();
    // A thread can't join itself, so a call from the replay thread skips the join.
    if (replayThread.joinable() && replayThread.get_id() != std::this_thread::get_id()) {
        replayThread.join();
    }
}

void ReplayDebugEventLoop::postCommand(int code) {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        pauseRequested = false;
        actionCode = code;
        // A command given before the start or after the end leaves running false, so a following
        // UIPause is refused.
        running = replayThread.joinable() && !ended;
    }
    // Signalled after the code is stored, so the woken thread finds the new command.
    stepEvent.set();
}

void ReplayDebugEventLoop::UIContinue() { postCommand(orvreplay::kActionContinue); }
void ReplayDebugEventLoop::UIStepOver() { postCommand(orvreplay::kActionStepOver); }
void ReplayDebugEventLoop::UIStepInto() { postCommand(orvreplay::kActionStepInto); }
void ReplayDebugEventLoop::UIStepOut() { postCommand(orvreplay::kActionStepOut); }

bool ReplayDebugEventLoop::UIPause() {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (!running || ended) return false;
    pauseRequested = true;
    return true;
}

bool ReplayDebugEventLoop::isPauseRequested() {
    std::lock_guard<std::mutex> lock(commandMutex);
    return pauseRequested;
}

// Overwrites whatever code is stored, so it has to run before the editor can answer the stop; a
// command posted earlier would be lost.
void ReplayDebugEventLoop::enterStopped() {
    std::lock_guard<std::mutex> lock(commandMutex);
    actionCode = orvreplay::kActionStopped;
    running = false;
    pauseRequested = false;
}

void ReplayDebugEventLoop::waitForCommand(std::chrono::milliseconds maxWait) {
    stepEvent.waitFor(std::min(maxWait, kMaxCommandWait));
}

int ReplayDebugEventLoop::processDebugIdle() { return actionCode; }

void ReplayDebugEventLoop::stopEmulation() {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        ended = true;
        running = false;
        pauseRequested = false;
    }
    // Sent after the lock is released, because ReplayHost expects its events to be called with no
    // event loop lock held.
    if (!shuttingDown) session->SendTerminateEvent();
}

void ReplayDebugEventLoop::sendAllBreakPointToEmulator() {
    // The emulator's registry is read by the replay thread without a lock, so
    // it is filled only before that thread starts.
    if (!breakpointsPending || replayThread.joinable()) return;
    emulator->clearBreakPoints();
    std::lock_guard<std::mutex> lock(sourcesMutex);
    for (const auto& entry : sources) {
        const QuenxSource& source = *entry.second;
        const std::string upperName = toUpperCopy(source.fileName);
        for (const auto& breakpoint : source.breakpoints) {
            // Conditions aren't passed along; the replay thread gets them from hasBreakPoint.
            emulator->setBreakPoint(upperName, source.fileName, breakpoint.first);
        }
    }
    breakpointsPending = false;
}

void ReplayDebugEventLoop::setBreakPoints(const std::string& name, const std::string& fileName,
                                          const std::string& path,
                                          const std::vector<std::pair<int, std::string>>& lines) {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    // operator[] inserts a null pointer for an unknown name, which is how a first registration is
    // recognised below.
    auto& source = sources[name];
    if (!source) {
        source = std::make_shared<QuenxSource>(fileName, name);
        source->path = path;
    }
    // Clearing and refilling happen under one lock, so hasBreakPoint can't see a half-filled list.
    // Empty lines leave the source registered without breakpoints.
    source->removeAllBreakPoints();
    for (const auto& line : lines) source->addBreakPoint(line.first, line.second);
}

QuenxSource ReplayDebugEventLoop::getSource(const std::string& name) const {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    const auto found = sources.find(name);
    if (found == sources.end()) return QuenxSource();
    return *found->second;
}

// The name must match the registered key exactly, including case. For an unknown source, condition
// is left untouched.
bool ReplayDebugEventLoop::hasBreakPoint(const std::string& name, int line,
                                         std::string& condition) const {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    const auto found = sources.find(name);
    if (found == sources.end()) return false;
    return found->second->hasBreakPoint(line, condition);
}

}  // namespace brisel::debug
