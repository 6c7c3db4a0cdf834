#pragma once
// session/inspect/: what a stop shows the editor: the frames, scopes and
// variables under their handles (HandlesDebug), the variable containers,
// pages of children, value histories and console completions.
//
// Turns a stop of the replay into what the editor sees: the stop's frames
// under frame ids, their scopes, variables and values under variable
// references, and the values of watch expressions. It keeps the two handle
// registries. Request thread only, while it holds the event loop's state
// lock: values read the emulator's symbols, which the replay thread moves.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dap/ProtocolResponses.h"
#include "dap/ProtocolTypes.h"
#include "replay/timeline/ValueChanges.h"
#include "replay/travel/RecordedTarget.h"
#include "session/inspect/HandlesDebug.h"
#include "session/inspect/ScopeContainerReplay.h"
#include "session/inspect/VariableContainerReplay.h"
#include "session/inspect/VariableFactory.h"
#include "session/loop/ReplayDebugEventLoop.h"

namespace brisel::debug {

using FrameHandles = HandlesDebug<std::shared_ptr<orvreplay::ReplayStackFrame>>;
using VariableHandles = HandlesDebug<std::shared_ptr<VariableContainerReplay>>;

// A handle given before the replay last moved (time travel).
class StaleReference : public std::runtime_error {
  public:
    StaleReference() : std::runtime_error("the replay has moved since this reference was given") {}
};

class StopInspector final : public VariableFactory {
  public:
    // The first handles continue the numbering of a replay launched before,
    // so that its handles never name something of this one. With travel,
    // the handles of a stop are given up when the replay moves, and using
    // one raises StaleReference; a frame whose source the workspace lacks is
    // shown with its recorded name only.
    StopInspector(ScopeVisibility visibility, int32_t firstFrameId, int32_t firstReference,
                  bool travel = false);

    // The replay moves (time travel): every handle given so far goes stale.
    void replayMoves();

    // The frames of the stop, innermost first; registered once per stop.
    const std::vector<vscode_debug::StackFrame>& frames(const PublishedStop& stop);
    // The scopes of a frame of the stop; empty when the id names no frame.
    std::optional<std::vector<vscode_debug::Scope>> scopes(const PublishedStop& stop, int frameId);
    // The variables behind a reference, expanded now; empty when unknown.
    std::optional<std::vector<vscode_debug::Variable>> variables(int reference);
    // Time travel: those of one page of them.
    std::optional<std::vector<vscode_debug::Variable>> variables(int reference,
                                                                 const VariablesPage& page);
    // The same (page: none for the whole listing), each variable handed to
    // the sink as it is made; false when the reference is unknown.
    bool streamVariables(int reference, const std::optional<VariablesPage>& page,
                         const VariableContainerReplay::Sink& sink);
    // Time travel: the frame the id names (none: the innermost frame of the
    // stop); empty when it names no frame.
    std::shared_ptr<orvreplay::ReplayStackFrame> travelFrame(const PublishedStop& stop,
                                                             std::optional<int> frameId);
    // A watch expression, in the innermost frame of the last stop that listed
    // one, whatever frame the editor names; false when none listed one yet.
    bool watch(const PublishedStop& stop, const std::string& expression,
               vscode_debug::EvaluateResponseBody& body);
    // An expression in the frame the id names; the body stays as it is when
    // the id names no frame.
    void evaluateInFrame(int frameId, const std::string& expression,
                         vscode_debug::EvaluateResponseBody& body);
    // Time travel: an expression (replay/conditions/Expression.h) in the
    // frame the id names (none: the innermost frame of the stop), whatever
    // the context, a name no variable of the frame has refused; a recorded
    // array or object gets a reference that lists its children, anything
    // else 0. Empty when the id names no frame; else the evaluation's fault,
    // empty when it gave a value.
    std::optional<std::string> evaluateTravelling(const PublishedStop& stop,
                                                  std::optional<int> frameId,
                                                  const std::string& expression,
                                                  vscode_debug::EvaluateResponseBody& body);
    // Time travel: the recorded variable, member or element an access path
    // names in that frame (replay/travel/RecordedTarget.h); empty when the
    // id names no frame.
    std::optional<orvreplay::RecordedTarget> recordedTarget(const PublishedStop& stop,
                                                            std::optional<int> frameId,
                                                            const std::string& expression,
                                                            const orvreplay::ValueChanges& changes);
    std::optional<orvreplay::RecordedTarget> recordedTarget(
        const PublishedStop& stop, std::optional<int> frameId, const std::string& expression,
        const std::function<bool(int)>& recorded);
    // The value listed under the name behind a reference (an object shows
    // as "NAME(O)"); empty when none is, or the reference lists no values.
    // path: its access path ("ITEMS[2]", "CUST:ADDR:CITY"), or its own name
    // with the variable listed above it when no expression names that.
    std::shared_ptr<ObjectValue> listedValue(int reference, const std::string& name,
                                             std::string& path) const;
    // Registers a container of the stop; returns its reference.
    int registerContainer(std::shared_ptr<VariableContainerReplay> container) {
        return variableRegistry.create(std::move(container));
    }

    // Time travel: where restartFrame takes the frame the id names
    // (kBeforeFirstMoment: its call shows no moment); empty when the id
    // names no frame of the stop.
    std::optional<orvreplay::Moment> restartMomentOf(const PublishedStop& stop, int frameId);

    int32_t nextFrameId() const { return frameRegistry.peekNextHandle(); }
    int32_t nextReference() const { return variableRegistry.peekNextHandle(); }

    // --- VariableFactory: called back while containers expand.
    vscode_debug::Variable createVariable(ObjectValue value) override;
    vscode_debug::Variable createArrayVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) override;
    vscode_debug::Variable createObjetVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
        std::vector<std::shared_ptr<ObjectValue>> children) override;
    // With travel an array or object lists its children when its reference is.
    bool listsChildrenOnDemand() const override { return travel; }
    vscode_debug::Variable createOnDemandVariable(
        std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::shared_ptr<ObjectValue> value,
        const std::optional<std::string>& path) override;
    bool givesEvaluateNames() const override { return travel; }

  private:
    // Registers the frames and the innermost frame's scopes of a new stop.
    void follow(const PublishedStop& stop);
    std::shared_ptr<orvreplay::ReplayStackFrame> frameOf(int frameId) const;
    std::shared_ptr<VariableContainerReplay> containerOf(int reference) const;
    int registerIfExpandable(const std::shared_ptr<ObjectValue>& value,
                             const std::shared_ptr<orvreplay::ReplayStackFrame>& frame);
    vscode_debug::StackFrame protocolFrame(const PublishedFrame& frame, int id) const;
    // Time travel: the reference of an evaluated array or object lists its
    // children, and the result says how many it has.
    void describeChildren(const std::shared_ptr<ObjectValue>& value,
                          const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                          const std::string& path, vscode_debug::EvaluateResponseBody& body);

    ScopeVisibility visibility;
    bool travel;
    // Handles below these were given before the replay last moved.
    int32_t firstFrameIdOfStop;
    int32_t firstReferenceOfStop;
    int32_t firstFrameIdEver;
    int32_t firstReferenceEver;
    FrameHandles frameRegistry;
    VariableHandles variableRegistry;
    std::uint64_t followedStop = 0;  // generation of the stop registered last
    std::vector<vscode_debug::StackFrame> stopFrames;
    std::vector<vscode_debug::Scope> topScopes;
    // The innermost frame of the last stop that listed a frame.
    int currentFrameId = 0;
};

}  // namespace brisel::debug
