#pragma once
// Where a command stops, found by searching the timeline: pure functions of
// the timeline, the breakpoints and which recorded sources the workspace
// holds, so the rules are tested without threads or files.
//
// The rules of a forward command:
//   continue  runs to the next moment that hits a breakpoint;
//   next      runs to the next moment whose level is not above the stop's;
//   stepIn    goes to the next moment;
//   stepOut   runs to the next moment below the stop's level.
// The replay never stops where the workspace cannot show the source: such a
// moment turns the command into a step over from that moment, and the search
// goes on from there.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replay/timeline/Timeline.h"
#include "replay/travel/BreakpointRegistry.h"

namespace orvreplay {

// The last '/'-separated component of a recorded source name without its
// last extension (a leading dot is no extension). A backslash is an
// ordinary character of a file name.
std::string sourceStem(std::string_view sourceName);

// The recorded name a registered file's breakpoints hit (the upper-case
// file name, extension included), when the timeline has it and it belongs
// under the file's key.
std::optional<NameId> recordedNameOf(const Timeline& timeline, const std::string& key,
                                     const brisel::debug::QuenxSource& source);

// Which moments that ran a breakpoint's line are hits of the breakpoint
// (its condition, hit condition and log message decide). Without a filter
// every one is.
class HitFilter {
  public:
    virtual ~HitFilter() = default;
    // The first hit after `from` and before `limit`.
    virtual std::optional<Moment> nextHit(NameId source, int line,
                                          const brisel::debug::LineBreakpoint& breakpoint,
                                          Moment from, Moment limit) = 0;
    // The last hit before `before` and after `limit`.
    virtual std::optional<Moment> previousHit(NameId source, int line,
                                              const brisel::debug::LineBreakpoint& breakpoint,
                                              Moment before, Moment limit) = 0;
    // Whether the moment, which ran the line, is a hit.
    virtual bool isHit(NameId source, int line, const brisel::debug::LineBreakpoint& breakpoint,
                       Moment m) = 0;
    // Whether every moment that runs the line is a hit (no search needed).
    virtual bool everyRunHits(const brisel::debug::LineBreakpoint& breakpoint) = 0;

    // The same three for a list of moments of their own in place of a
    // line's (the stops of a data breakpoint), which `listKey` names: the
    // same key must always come with the same list.
    virtual std::optional<Moment> nextHitAmong(int listKey, MomentSpan moments,
                                               const brisel::debug::LineBreakpoint& breakpoint,
                                               Moment from, Moment limit) = 0;
    virtual std::optional<Moment> previousHitAmong(int listKey, MomentSpan moments,
                                                   const brisel::debug::LineBreakpoint& breakpoint,
                                                   Moment before, Moment limit) = 0;
    virtual bool isHitAmong(int listKey, MomentSpan moments,
                            const brisel::debug::LineBreakpoint& breakpoint, Moment m) = 0;
};

struct SearchInputs {
    const Timeline& timeline;
    const BreakpointSet& breakpoints;
    // Whether the workspace holds the recorded source (a stop there can be shown).
    std::function<bool(NameId)> shown;
    HitFilter* filter = nullptr;
};

// A moment hits a breakpoint when its recorded source name is the upper-case
// file name (extension included) of a registered file whose key is the
// name's stem, and its line is one of that file's breakpoints.
bool hitsBreakpoint(const SearchInputs& in, Moment m);
// The first moment after `from` that hits a breakpoint; the last one before
// `before`.
std::optional<Moment> nextBreakpointHit(const SearchInputs& in, Moment from);
std::optional<Moment> previousBreakpointHit(const SearchInputs& in, Moment before);

enum class ForwardCommand { Continue, Next, StepIn, StepOut };

// Why a command stops where it stops.
enum class StopCause {
    Step,              // a step, or a command that found nothing else
    Breakpoint,        // a continue that reached a breakpoint hit
    Pause,             // the editor paused the running command
    Entry,             // the first moment, asked for at the start
    StartOfRecording,  // a backward command that found nothing before
    EndOfRecording,    // a forward command that found nothing ahead
    Goto,              // a jump to a chosen moment
    Restart,           // the start of a call, or of the whole run
    DataBreakpoint,    // a continue or reverse continue that reached a watched change
};

struct StopPlan {
    bool ended = false;  // nothing stops the command: the replay ends
    Moment moment = kBeforeFirstMoment;
    StopCause cause = StopCause::Step;
    // The last moment the command looked at on its way (the stop itself, or
    // the last moment the workspace could not show); kBeforeFirstMoment when
    // it looked at none.
    Moment lastReported = kBeforeFirstMoment;
    // Time travel, a stop at a breakpoint or a data breakpoint, as the
    // search that found it saw it: the ids of the breakpoints the moment
    // hits (line breakpoints first), and for a data breakpoint what changed
    // ("<entry>: <old> → <new>"; empty: nothing to tell).
    std::vector<int> hitIds;
    std::string dataStopDescription;
    bool atBreakpoint() const { return cause == StopCause::Breakpoint; }
};

// Where a forward command from the stop at `from` (kBeforeFirstMoment before
// the first moment) stops.
StopPlan planForward(const SearchInputs& in, ForwardCommand command, Moment from);

// Where a pause stops a command that has walked up to `reached`: the next
// moment the workspace can show, up to `limit`.
StopPlan planPause(const SearchInputs& in, Moment reached, Moment limit);

// --- searches of the time-travel commands
// The first and the last moment the workspace can show.
std::optional<Moment> firstShown(const SearchInputs& in);
std::optional<Moment> lastShown(const SearchInputs& in);
// stepBack, the mirror of next: the nearest moment before `from` that the
// workspace shows and whose level is not above that of `from`.
std::optional<Moment> previousStepBack(const SearchInputs& in, Moment from);
// reverseContinue: the nearest moment before `from` that the workspace
// shows and that hits a breakpoint.
std::optional<Moment> previousShownHit(const SearchInputs& in, Moment from);
// The ids of the breakpoints the moment hits (none given: none listed).
std::vector<int> hitBreakpointIds(const SearchInputs& in, Moment m);

}  // namespace orvreplay
