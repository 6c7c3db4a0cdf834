#include "session/ReplayDebugEventLoop.h"

#include <algorithm>
#include <exception>

#include "common/LogRecord.h"

namespace brisel::debug {

namespace {

// Moments applied per hold of the state lock while a command walks: small
// enough that a request or a pause waits well under a millisecond.
constexpr orvreplay::Moment kWalkSlice = 2048;

bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

}  // namespace

ReplayDebugEventLoop::ReplayDebugEventLoop(ReplaySettings settings,
                                           std::shared_ptr<WorkspaceFiles> files,
                                           ReplayEvents& events)
    : settings(std::move(settings)),
      files(std::move(files)),
      events(events),
      engine(std::make_unique<orvreplay::ReplayHalvornEmulator>(this->settings.databasePath,
                                                                 this->settings.executionId)) {}

ReplayDebugEventLoop::~ReplayDebugEventLoop() { shutdown(); }

void ReplayDebugEventLoop::start() {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (replayThread.joinable() || shuttingDown) return;
    // The first run goes to the first breakpoint.
    queue.push_front(Command::Continue);
    running = true;
    replayThread = std::thread(&ReplayDebugEventLoop::run, this);
}

void ReplayDebugEventLoop::post(Command command) {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        // Before the replay starts a command moves nothing: the first run
        // always goes to the first breakpoint.
        if (!replayThread.joinable()) return;
        queue.push_back(command);
        // Running from now on, so that a pause right behind the command
        // finds it running.
        running = !ended;
    }
    commandArrived.notify_one();
}

bool ReplayDebugEventLoop::pause() {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (!running || ended) return false;
    pauseRequested = true;
    return true;
}

void ReplayDebugEventLoop::shutdown() {
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        shuttingDown = true;
    }
    commandArrived.notify_all();
    if (replayThread.joinable() && replayThread.get_id() != std::this_thread::get_id())
        replayThread.join();
}

// Before the editor learns of the stop: a pause from now on finds the replay
// stopped, unless more commands wait.
void ReplayDebugEventLoop::finishCommand() {
    std::lock_guard<std::mutex> lock(commandMutex);
    pauseRequested = false;
    running = !queue.empty() && !ended;
}

bool ReplayDebugEventLoop::nextCommand(Command& command) {
    std::unique_lock<std::mutex> lock(commandMutex);
    commandArrived.wait(lock, [this] { return shuttingDown || !queue.empty(); });
    if (shuttingDown) return false;
    command = queue.front();
    queue.pop_front();
    running = !ended;
    return true;
}

// Nothing escapes the replay thread: a failure is logged and ends the replay.
void ReplayDebugEventLoop::run() {
    try {
        engine->loadDbToMem();
        controller.attach(engine->sharedTimeline());
        Command command;
        while (nextCommand(command)) execute(command);
        return;
    } catch (const std::exception& e) {
        qxlog::error(std::string("replay ended by an error: ") + e.what());
    } catch (...) {
        qxlog::error("replay ended by an unknown error");
    }
    ended = true;
    try {
        events.terminated();
    } catch (...) {
        qxlog::error("the end of the replay could not be reported");
    }
}

namespace {

orvreplay::ForwardCommand forwardCommandOf(ReplayDebugEventLoop::Command command) {
    switch (command) {
        case ReplayDebugEventLoop::Command::Continue:
            return orvreplay::ForwardCommand::Continue;
        case ReplayDebugEventLoop::Command::Next:
            return orvreplay::ForwardCommand::Next;
        case ReplayDebugEventLoop::Command::StepIn:
            return orvreplay::ForwardCommand::StepIn;
        case ReplayDebugEventLoop::Command::StepOut:
            break;
    }
    return orvreplay::ForwardCommand::StepOut;
}

}  // namespace

void ReplayDebugEventLoop::execute(Command command) {
    // Commands after the end are answered by the session; nothing moves.
    if (ended) return;
    const auto isShown = [this](orvreplay::NameId source) { return shown(source); };
    orvreplay::StopPlan plan = controller.plan(forwardCommandOf(command), isShown);
    bool paused = false;
    if (!walkTo(plan, paused)) return;  // shutting down
    controller.settle(plan);
    if (plan.ended) {
        // The frames stay those of the last moment the command looked at.
        if (plan.lastReported != orvreplay::kBeforeFirstMoment) publish(plan.lastReported);
        ended = true;
        finishCommand();
        events.terminated();
        return;
    }
    publish(plan.moment);
    finishCommand();
    StopReport report;
    report.reason = paused ? "pause" : "step";
    events.stopped(report);
}

bool ReplayDebugEventLoop::walkTo(orvreplay::StopPlan& plan, bool& paused) {
    for (;;) {
        if (shuttingDown) return false;
        orvreplay::Moment at;
        {
            const auto state = lockState();
            at = engine->getPosition();
        }
        // A pause stops the walk at the next moment the workspace can show
        // after the moments applied so far.
        if (!paused && pauseRequested && plan.moment > at) {
            paused = true;
            const auto isShown = [this](orvreplay::NameId source) { return shown(source); };
            plan = controller.planPauseAt(at, plan.moment, isShown);
        }
        if (at == plan.moment) return true;
        const orvreplay::Moment next =
            plan.moment > at ? std::min(plan.moment, at + kWalkSlice) : plan.moment;
        const auto state = lockState();
        engine->moveTo(next);
    }
}

bool ReplayDebugEventLoop::shown(orvreplay::NameId source) {
    if (shownSources.size() <= source) shownSources.resize(source + 1, -1);
    std::int8_t& known = shownSources[source];
    if (known < 0) {
        const std::string name(controller.timeline().text(source));
        known = files->getFileInfo(name, true).found() ? 1 : 0;
    }
    return known == 1;
}

// The frames of the stop, innermost first: a frame without source and line
// is left out, a frame whose source the workspace lacks is listed with its
// recorded name, unless it is the innermost one and the environment asks to
// ignore such sources, in which case the stop lists no frame.
void ReplayDebugEventLoop::publish(orvreplay::Moment moment) {
    std::vector<std::shared_ptr<orvreplay::ReplayStackFrame>> stack;
    {
        const auto state = lockState();
        stack = engine->stackTraceAt(moment);
    }
    std::vector<PublishedFrame> frames;
    bool ignoreUnresolved = settings.ignoreSourceNotFound;
    for (auto& frame : stack) {
        if (frame->getSourceName().empty() && frame->getLine() == 0) continue;
        FileCache file;
        if (!isInternalSource(frame->getSourceName()))
            file = files->getFileInfo(frame->getSourceName(), true);
        if (!file.found() && ignoreUnresolved) break;
        ignoreUnresolved = false;
        frame->setEmulator(engine.get());
        frame->setFrameLevel(frame->getStackLevel());
        frames.push_back(PublishedFrame{std::move(frame), std::move(file)});
    }
    const auto state = lockState();
    published.generation += 1;
    published.moment = moment;
    published.frames = std::move(frames);
}

}  // namespace brisel::debug
