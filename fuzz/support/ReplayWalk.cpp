#include "fuzz/support/ReplayWalk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/JsonMapping.h"
#include "fuzz/support/FuzzProcess.h"
#include "replay/travel/ReplayController.h"
#include "session/inspect/StopInspector.h"

namespace qxfuzz {
namespace {

using brisel::debug::PublishedStop;
using orvreplay::ForwardCommand;
using orvreplay::kBeforeFirstMoment;
using orvreplay::Moment;
using orvreplay::StopPlan;

// Moments scanned to confirm that a command skipped nothing it should have
// stopped at.
constexpr Moment kLongestScan = 4096;

// Watched names evaluated at each stop: all of them at every stop were a
// twentieth of this target's time, for the same code on the same stop.
constexpr std::size_t kWatchesPerStop = 4;

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class Walk {
  public:
    Walk(orvreplay::ReplayHalvornEmulator& emulator, const std::vector<std::string>& watched,
         Choices& choices, const WalkBounds& bounds)
        : emulator(emulator),
          timeline(emulator.getTimelineData()),
          watched(watched),
          choices(choices),
          bounds(bounds),
          hiddenSalt(choices.oneIn(2) ? 0 : 1 + static_cast<unsigned>(choices.below(1 << 16))),
          inspector(visibility(choices), 1000, 1000),
          framesLeft(bounds.frames),
          expansionsLeft(bounds.expansions) {}

    void run() {
        controller.attach(emulator.sharedTimeline(), false);
        setBreakpoints();
        walkStops();
        if (!proven && !stopRecords.empty()) proveRecordsSerialize();
    }

  private:
    void walkStops() {
        for (int i = 0; i < bounds.stops && framesLeft > 0; ++i) {
            const Moment from = controller.position();
            const auto command = static_cast<ForwardCommand>(choices.below(4));
            StopPlan plan = controller.plan(commandOf(command), shownSources());
            checkPlan(plan, command, from);
            if (!plan.ended && choices.oneIn(6)) plan = pauseOnTheWay(plan, from);
            controller.settle(plan);
            if (plan.ended) {
                // The event loop shows the last moment the command looked at.
                if (plan.lastReported != kBeforeFirstMoment) stopAt(plan.lastReported);
                return;
            }
            stopAt(plan.moment);
            if (choices.oneIn(4)) stopAt(choices.below(plan.moment + 1));
        }
    }

    // Everything the inspector handed out for one stop, through the
    // protocol's JSON mapping and serialized as the adapter writes it, must
    // parse as JSON: once per walk, for the stop picked at the start (or the
    // last one, when the walk ends before it). The other stops' records are
    // kept as they came until the next stop: neither the mapping nor the
    // serializer depends on which stop a record came from, and mapping every
    // record was a twentieth of this target's time.
    void proveRecordsSerialize() {
        proven = true;
        nlohmann::json records = nlohmann::json::array();
        for (const auto& frame : stopRecords.frames) records.push_back(frame);
        for (const auto& scope : stopRecords.scopes) records.push_back(scope);
        for (const auto& evaluation : stopRecords.evaluations) records.push_back(evaluation);
        for (const auto& variable : stopRecords.variables) records.push_back(variable);
        require(nlohmann::json::accept(vscode_debug::JSONOutput::serialize(records)),
                "what the inspector handed out for a stop does not serialize as JSON");
    }
    static orvreplay::ReplayCommand commandOf(ForwardCommand command) {
        using Kind = orvreplay::ReplayCommand::Kind;
        static constexpr Kind kinds[] = {Kind::Continue, Kind::Next, Kind::StepIn, Kind::StepOut};
        return {kinds[static_cast<int>(command)], kBeforeFirstMoment};
    }

    static brisel::debug::ScopeVisibility visibility(Choices& choices) {
        if (choices.oneIn(4)) return {choices.oneIn(2), choices.oneIn(2), choices.oneIn(2)};
        return {true, true, true};
    }

    // With a salt, about one source in four is missing from the workspace.
    bool shown(orvreplay::NameId source) const {
        return hiddenSalt == 0 || ((source * 2654435761u + hiddenSalt) >> 7 & 3) != 0;
    }
    orvreplay::ReplayController::ShownSources shownSources() const {
        return [this](orvreplay::NameId source) { return shown(source); };
    }

    // Breakpoints on lines that moments ran, as the session registers an
    // editor's file: keyed by the upper-case stem of its path.
    void setBreakpoints() {
        std::map<std::string, std::pair<std::string, std::vector<std::pair<int, std::string>>>>
            files;
        for (int i = 0, n = 1 + choices.below(4); i < n && !timeline.empty(); ++i) {
            const Moment m = choices.below(timeline.size());
            std::string name(timeline.text(timeline.sourceName(m)));
            name = name.substr(name.find_last_of('/') + 1);
            if (choices.oneIn(2)) name = lowerCase(name);
            const std::filesystem::path path = "/ws/" + name;
            auto& file = files[upperCase(path.stem().string())];
            file.first = path.string();
            file.second.emplace_back(timeline.line(m), "");
        }
        for (const auto& [key, file] : files) {
            const std::string fileName = std::filesystem::path(file.first).filename().string();
            controller.breakpoints().setBreakpoints(key, fileName, file.first, file.second);
        }
    }

    void checkPlan(const StopPlan& plan, ForwardCommand command, Moment from) {
        if (plan.ended) {
            require(plan.moment == timeline.size() - 1,
                    "an ended command does not stand at the last moment");
            if (hiddenSalt == 0)
                requireNothingSkipped(command, from,
                                      std::min(timeline.size(), from + kLongestScan));
            return;
        }
        const Moment m = plan.moment;
        require(timeline.contains(m) && m > from,
                "a command stopped outside the timeline or not after its start");
        require(shown(timeline.sourceName(m)),
                "a command stopped where the workspace cannot show the source");
        const auto breakpoints = controller.breakpoints().snapshot();
        const orvreplay::SearchInputs inputs{timeline, *breakpoints, shownSources()};
        if (plan.atBreakpoint())
            require(orvreplay::hitsBreakpoint(inputs, m), "a continue stopped off its breakpoints");
        if (timeline.contains(from) && command == ForwardCommand::Next)
            require(timeline.stackLevel(m) <= timeline.stackLevel(from),
                    "a next stopped deeper than it started");
        if (timeline.contains(from) && command == ForwardCommand::StepOut)
            require(timeline.stackLevel(m) < timeline.stackLevel(from),
                    "a stepOut stopped at or above its level");
        if (hiddenSalt != 0) return;
        require(command != ForwardCommand::StepIn || m == from + 1, "a stepIn skipped a moment");
        require(command != ForwardCommand::Continue || plan.atBreakpoint(),
                "a continue stopped without a breakpoint");
        requireNothingSkipped(command, from, std::min(m, from + kLongestScan));
    }

    // With every source shown, no moment between the start and the stop
    // (exclusive) is one the command stops at.
    void requireNothingSkipped(ForwardCommand command, Moment from, Moment until) {
        const int level = timeline.contains(from) ? timeline.stackLevel(from) : -1;
        const auto breakpoints = controller.breakpoints().snapshot();
        const orvreplay::SearchInputs inputs{timeline, *breakpoints, shownSources()};
        for (Moment m = from + 1; m < until; ++m) {
            switch (command) {
                case ForwardCommand::Continue:
                    require(!orvreplay::hitsBreakpoint(inputs, m),
                            "a continue ran past a breakpoint");
                    break;
                case ForwardCommand::Next:
                    require(timeline.stackLevel(m) > level,
                            "a next ran past a moment at its level");
                    break;
                case ForwardCommand::StepOut:
                    require(timeline.stackLevel(m) >= level,
                            "a stepOut ran past a moment below its level");
                    break;
                case ForwardCommand::StepIn:
                    require(false, "a stepIn skipped a moment");
                    break;
            }
        }
    }

    // A pause while the replay walks towards the plan's stop, which the
    // workspace shows: it stops at or before that stop, never ends.
    StopPlan pauseOnTheWay(const StopPlan& plan, Moment from) {
        const Moment reached = from + choices.below(plan.moment - from);
        const StopPlan paused = controller.planPauseAt(reached, plan.moment, shownSources());
        require(!paused.ended, "a pause ended the replay before a stop the workspace shows");
        require(paused.moment > reached && paused.moment <= plan.moment,
                "a pause stopped outside its walk");
        require(shown(timeline.sourceName(paused.moment)),
                "a pause stopped where the workspace cannot show the source");
        return paused;
    }

    void stopAt(Moment m) {
        stopRecords = {};
        emulator.moveTo(m);
        require(emulator.getPosition() == m, "the emulator did not reach its moment");
        const PublishedStop stop = publish(m);
        const std::int32_t firstReference = inspector.nextReference();
        stopRecords.frames = inspector.frames(stop);
        const std::vector<vscode_debug::StackFrame>& frames = stopRecords.frames;
        if (!frames.empty()) {
            listScopes(stop, frames.front().id);
            listScopes(stop, frames.back().id);
            listScopes(
                stop,
                frames[static_cast<std::size_t>(choices.below(static_cast<int>(frames.size())))]
                    .id);
        }
        evaluateWatches(stop, frames);
        expandAll(firstReference);
        if (stopsMade++ == provenStop) proveRecordsSerialize();
    }

    // The stop as the event loop publishes it: frames without source and
    // line left out, each frame linked to the emulator, most of them found
    // in the workspace.
    PublishedStop publish(Moment m) {
        const auto stack = emulator.getStackTrace();
        framesLeft -= static_cast<int>(stack.size());
        PublishedStop stop;
        stop.generation = ++generation;
        stop.moment = m;
        for (const auto& frame : stack) {
            if (stop.frames.size() >= bounds.framesPerStop) break;
            if (frame->getSourceName().empty() && frame->getLine() == 0) continue;
            frame->setEmulator(&emulator);
            frame->setFrameLevel(frame->getStackLevel());
            brisel::debug::FileCache file;
            const std::string& name = frame->getSourceName();
            if (name.find('{') == std::string::npos && !choices.oneIn(4))
                file = {lowerCase(name), "/ws/" + name};
            stop.frames.push_back({frame, file});
        }
        return stop;
    }

    void listScopes(const PublishedStop& stop, int frameId) {
        const auto scopes = inspector.scopes(stop, frameId);
        require(scopes.has_value(), "a frame of the stop has no scopes");
        stopRecords.scopes.insert(stopRecords.scopes.end(), scopes->begin(), scopes->end());
    }

    // Four of the watched names in turn (every stop starts elsewhere in the
    // list), and a few the current function holds; in the innermost frame
    // as a watch, and in some frame as an evaluation.
    void evaluateWatches(const PublishedStop& stop,
                         const std::vector<vscode_debug::StackFrame>& frames) {
        std::vector<std::string> names;
        const std::size_t first = static_cast<std::size_t>(
            choices.below(static_cast<int>(std::max<std::size_t>(watched.size(), 1))));
        for (std::size_t i = 0; i < std::min<std::size_t>(kWatchesPerStop, watched.size()); ++i)
            names.push_back(watched[(first + i) % watched.size()]);
        if (const auto function = emulator.getCurrentFunctionSymbol()) {
            for (const auto& entry : function->symbolEntries()) {
                if (names.size() >= kWatchesPerStop + 3) break;
                names.push_back(entry.first);
            }
        }
        for (const std::string& name : names) {
            vscode_debug::EvaluateResponseBody watch;
            if (inspector.watch(stop, name, watch)) stopRecords.evaluations.push_back(watch);
            if (frames.empty()) continue;
            vscode_debug::EvaluateResponseBody evaluation;
            const auto& frame =
                frames[static_cast<std::size_t>(choices.below(static_cast<int>(frames.size())))];
            inspector.evaluateInFrame(frame.id, name, evaluation);
            stopRecords.evaluations.push_back(std::move(evaluation));
        }
    }

    // Every container handed out for this stop, and those their expansion
    // hands out, within the budget.
    void expandAll(std::int32_t first) {
        for (std::int32_t reference = first;
             reference < inspector.nextReference() && expansionsLeft > 0; ++reference) {
            --expansionsLeft;
            const auto variables = inspector.variables(reference);
            require(variables.has_value(), "a reference handed out names nothing");
            stopRecords.variables.insert(stopRecords.variables.end(), variables->begin(),
                                         variables->end());
        }
    }

    orvreplay::ReplayHalvornEmulator& emulator;
    const orvreplay::Timeline& timeline;
    const std::vector<std::string>& watched;
    Choices& choices;
    const WalkBounds bounds;
    const unsigned hiddenSalt;  // 0: every source shown
    orvreplay::ReplayController controller;
    brisel::debug::StopInspector inspector;
    std::uint64_t generation = 0;
    int framesLeft;
    int expansionsLeft;
    // What the inspector handed out for the current stop; which stop's
    // records are proven.
    struct StopRecords {
        std::vector<vscode_debug::StackFrame> frames;
        std::vector<vscode_debug::Scope> scopes;
        std::vector<vscode_debug::EvaluateResponseBody> evaluations;
        std::vector<vscode_debug::Variable> variables;
        bool empty() const {
            return frames.empty() && scopes.empty() && evaluations.empty() && variables.empty();
        }
    };
    StopRecords stopRecords;
    const int provenStop = choices.below(4);
    int stopsMade = 0;
    bool proven = false;
};

}  // namespace

void walkReplay(orvreplay::ReplayHalvornEmulator& emulator, const std::vector<std::string>& watched,
                Choices& choices, const WalkBounds& bounds) {
    Walk(emulator, watched, choices, bounds).run();
}

}  // namespace qxfuzz
