// ReplayDebugEventLoop: what a stop shows, its frames and which recorded
// sources the workspace holds.

#include <algorithm>
#include <iterator>

#include "replay/engine/CallerFrameView.h"
#include "session/loop/ReplayDebugEventLoop.h"

namespace brisel::debug {

namespace {

using orvreplay::Moment;

constexpr std::size_t kNoneKept = static_cast<std::size_t>(-1);

bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

// Where, in the frames of the stop at stopMoment (innermost first, so their
// own moments descend), the caller frame whose own moment is m lies;
// kNoneKept when none is. The innermost frame is no caller: it reads the
// live state, not a view of its moment.
std::size_t callerFrameAt(const std::vector<PublishedFrame>& frames, Moment stopMoment, Moment m) {
    if (m == stopMoment) return kNoneKept;
    const auto found =
        std::lower_bound(frames.begin(), frames.end(), m,
                         [](const PublishedFrame& f, Moment wanted) { return f.moment > wanted; });
    if (found == frames.end() || found->moment != m) return kNoneKept;
    return static_cast<std::size_t>(std::distance(frames.begin(), found));
}

// Puts `inner` in place of the frames before `kept`, shifting the frames
// kept once.
void replaceInnerFrames(std::vector<PublishedFrame>& frames, std::size_t kept,
                        std::vector<PublishedFrame> inner) {
    const auto begin = frames.begin();
    if (inner.size() > kept) {
        frames.insert(begin, inner.size() - kept, PublishedFrame{});
    } else {
        frames.erase(begin, begin + static_cast<std::ptrdiff_t>(kept - inner.size()));
    }
    std::move(inner.begin(), inner.end(), frames.begin());
}

}  // namespace

// The first moment of the frame's own call (its level, from the start of its
// activation) that the workspace can show.
Moment ReplayDebugEventLoop::restartMoment(Moment frameMoment) {
    const orvreplay::Timeline& timeline = controller.timeline();
    const int level = timeline.stackLevel(frameMoment);
    for (Moment m = timeline.activationStart(frameMoment); m <= frameMoment; ++m) {
        if (timeline.stackLevel(m) == level && shown(timeline.sourceName(m))) return m;
    }
    return orvreplay::kBeforeFirstMoment;
}

// A replay whose workspace holds none of its sources shows no stop at all:
// the developer hears why before the replay runs through to its end.
void ReplayDebugEventLoop::checkTheWorkspaceHoldsASource() {
    const orvreplay::Timeline& timeline = controller.timeline();
    std::string firstLookedFor;
    for (const orvreplay::NameId source : timeline.sources()) {
        const std::string name(timeline.text(source));
        if (isInternalSource(name)) continue;
        if (shown(source)) return;
        if (firstLookedFor.empty()) firstLookedFor = name;
    }
    if (!firstLookedFor.empty())
        events.workspaceLacksEverySource(firstLookedFor, files->searched());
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
// ignore such sources, in which case the stop lists no frame. The chain of
// callers above a moment never changes, so the frames of the calls this stop
// has in common with the one before are that stop's frames: only the
// frames that differ are made, and a step in a deep recursion costs those
// few, not the whole stack.
void ReplayDebugEventLoop::publish(Moment moment) {
    const orvreplay::Timeline& timeline = controller.timeline();
    // This thread alone writes the published stop: it reads it unlocked.
    const std::vector<PublishedFrame>& before = published.frames;
    std::vector<Moment> differing;  // the moments of the frames to make
    std::size_t kept = kNoneKept;   // where the frames kept from `before` begin
    for (Moment m = moment; timeline.contains(m); m = timeline.caller(m)) {
        if (m != moment) kept = callerFrameAt(before, published.moment, m);
        if (kept != kNoneKept) break;
        differing.push_back(m);
    }
    std::vector<std::shared_ptr<orvreplay::ReplayStackFrame>> stack;
    {
        const auto state = lockState();
        for (const Moment m : differing) stack.push_back(engine->stackFrameAt(m));
    }
    std::vector<PublishedFrame> frames;
    bool ignoreUnresolved = settings.ignoreSourceNotFound;
    bool listsNone = false;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        auto& frame = stack[i];
        const Moment own = differing[i];
        if (frame->getSourceName().empty() && frame->getLine() == 0) continue;
        FileCache file;
        if (!isInternalSource(frame->getSourceName()))
            file = files->getFileInfo(frame->getSourceName(), true);
        if (!file.found() && ignoreUnresolved) {
            listsNone = true;
            break;
        }
        ignoreUnresolved = false;
        frame->setFrameLevel(frame->getStackLevel());
        PublishedFrame made{frame, std::move(file), own, orvreplay::kBeforeFirstMoment};
        if (settings.timeTravel) {
            made.restartAt = restartMoment(own);
            // A caller shows its own locals, as they stood at its moment.
            if (own != moment)
                frame->setOwnProvider(std::make_shared<CallerFrameView>(*engine, own));
        }
        if (!settings.timeTravel || own == moment) frame->setEmulator(engine.get());
        frames.push_back(std::move(made));
    }
    // The first frame kept would be the innermost one listed.
    if (kept != kNoneKept && ignoreUnresolved && !before[kept].file.found()) listsNone = true;
    const auto state = lockState();
    published.generation += 1;
    published.moment = moment;
    if (listsNone) {
        published.frames.clear();
    } else if (kept == kNoneKept) {
        published.frames = std::move(frames);
    } else {
        replaceInnerFrames(published.frames, kept, std::move(frames));
    }
}

}  // namespace brisel::debug
