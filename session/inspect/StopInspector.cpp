/*
 * Presents a published stop to the editor as protocol frames, scopes and variables, and evaluates
 * expressions in its frames. Calls that receive a stop pass through follow first, which rebuilds
 * the frame list and the innermost frame's scopes when the stop's generation is new. Two
 * registries map the integers given to the client back to frames and variable containers. The
 * inspector is also the factory those containers call while expanding, so listing one level
 * registers the references for the next. With travel on, moving to another stop empties both
 * registries, and older numbers are reported as stale.
 */
#include "session/inspect/StopInspector.h"

#include "common/LogRecord.h"
#include "replay/conditions/Expression.h"
#include "replay/engine/FrameValues.h"
#include "session/inspect/ChildrenContainerReplay.h"
#include "session/inspect/EvaluateContainerReplay.h"
#include "session/inspect/EvaluateNames.h"
#include "session/inspect/PropertyContainerReplay.h"

namespace brisel::debug {

namespace dap = vscode_debug;

namespace {

// A frame whose source the workspace lacks names its recorded source as
// name and path, with this reference.
constexpr int kUnresolvedSourceReference = 666;
constexpr const char* kInternalFrameName = "internal";
// Part of the displayed name only: containers keep the bare name, and listedValue accepts an
// object's name with or without it.
const char* const kObjectNameSuffix = "(O)";

// Only consulted for a frame whose file was not found; a frame with a found file keeps its
// function name whatever its source is called.
bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

// An empty array has nothing to expand; an object always has its view.
bool isExpandable(const ObjectValue& value) {
    return (value.isArray() && value.getChildCount() > 0) || value.isObject();
}

}  // namespace

// The "ever" and "of stop" bounds start equal, so the range of stale numbers between them is empty
// until replayMoves raises the latter.
StopInspector::StopInspector(ScopeVisibility visibility, int32_t firstFrameId,
                             int32_t firstReference, bool travel)
    : visibility(visibility),
      travel(travel),
      firstFrameIdOfStop(firstFrameId),
      firstReferenceOfStop(firstReference),
      firstFrameIdEver(firstFrameId),
      firstReferenceEver(firstReference),
      frameRegistry(firstFrameId),
      variableRegistry(firstReference) {}

// Makes everything handed out so far stale. Without travel it does nothing, so earlier frames and
// containers stay registered and usable.
void StopInspector::replayMoves() {
    if (!travel) return;
    frameRegistry.clear();
    variableRegistry.clear();
    // Clearing a registry does not restart its numbering, so the next handle is a clean border
    // between old and new. If frames 1000 to 1002 were given out, this becomes 1003, and
    // frameOf(1001) then throws StaleReference instead of finding nothing.
    firstFrameIdOfStop = frameRegistry.peekNextHandle();
    firstReferenceOfStop = variableRegistry.peekNextHandle();
    stopFrames.clear();
    topScopes.clear();
    currentFrameId = 0;
}

// Three outcomes: the frame, null for a number that was never given out, or StaleReference for one
// from before the last move. Callers turn null into their own "not found" result and let the
// exception pass.
std::shared_ptr<orvreplay::ReplayStackFrame> StopInspector::frameOf(int frameId) const {
    auto frame = frameRegistry.get(frameId);
    if (!frame && frameId >= firstFrameIdEver && frameId < firstFrameIdOfStop)
        throw StaleReference();
    return frame;
}

// The same three outcomes as frameOf, judged against the bounds of the variable references.
std::shared_ptr<VariableContainerReplay> StopInspector::containerOf(int reference) const {
    auto container = variableRegistry.get(reference);
    if (!container && reference >= firstReferenceEver && reference < firstReferenceOfStop)
        throw StaleReference();
    return container;
}

void StopInspector::follow(const PublishedStop& stop) {
    // Makes follow cheap to call at the start of every request: the same generation keeps the ids
    // and references already given out.
    if (stop.generation == followedStop) return;
    // A new stop: with travel, what the stop before gave out goes stale.
    if (followedStop != 0) replayMoves();
    // Generation 0 stands for "nothing followed yet", which is why the first stop skips
    // replayMoves above.
    followedStop = stop.generation;
    stopFrames.clear();
    topScopes.clear();
    for (const PublishedFrame& frame : stop.frames)
        stopFrames.push_back(protocolFrame(frame, frameRegistry.create(frame.frame)));
    // A stop that lists no frame keeps the innermost frame of the one before,
    // and lists that frame's scopes as they are now.
    if (!stopFrames.empty()) currentFrameId = stopFrames.front().id;
    // With travel, replayMoves has emptied the registry, so a stop without frames finds nothing
    // here and has no scopes. Keeping the earlier frame applies without travel.
    if (const auto current = frameRegistry.get(currentFrameId))
        topScopes = listFrameScopes(current, visibility, variableRegistry);
}

// The published frame pointer must not be null. A found file gives the function name and workspace
// path; otherwise the recorded source name is used, in a form that depends on travel.
dap::StackFrame StopInspector::protocolFrame(const PublishedFrame& published, int id) const {
    const orvreplay::ReplayStackFrame& frame = *published.frame;
    dap::StackFrame result;
    result.id = id;
    result.line = frame.getLine();
    result.column = 1;
    // Set only to forbid a restart; in other cases the field keeps its default.
    if (travel && published.restartAt == orvreplay::kBeforeFirstMoment) result.canRestart = false;
    if (published.file.found()) {
        result.name = frame.getFunctionName();
        result.source.name = published.file.fileName;
        result.source.path = published.file.path;
        return result;
    }
    result.name =
        isInternalSource(frame.getSourceName()) ? kInternalFrameName : frame.getFunctionName();
    result.source.name = frame.getSourceName();
    if (travel) {
        // Nothing for the editor to open: the name only, shown as such.
        result.source.presentationHint = "deemphasize";
        result.source.origin = "not in the workspace";
        return result;
    }
    result.source.path = frame.getSourceName();
    result.source.sourceReference = kUnresolvedSourceReference;
    return result;
}

std::optional<orvreplay::Moment> StopInspector::restartMomentOf(const PublishedStop& stop,
                                                                int frameId) {
    follow(stop);
    if (!frameOf(frameId)) return std::nullopt;
    // follow adds one protocol frame per published frame in the same order, so equal indexes mean
    // the same frame. An id still registered from an earlier stop, possible without travel,
    // matches none and gives an empty result.
    for (std::size_t i = 0; i < stopFrames.size() && i < stop.frames.size(); ++i) {
        if (stopFrames[i].id == frameId) return stop.frames[i].restartAt;
    }
    return std::nullopt;
}

// The reference returned is to the inspector's own list, which the next new stop rewrites; copy it
// to keep it longer.
const std::vector<dap::StackFrame>& StopInspector::frames(const PublishedStop& stop) {
    follow(stop);
    return stopFrames;
}

// The innermost frame's scopes were prepared with its stop, so asking twice
// gives the same references; any other frame gets its scopes listed afresh.
std::optional<std::vector<dap::Scope>> StopInspector::scopes(const PublishedStop& stop,
                                                             int frameId) {
    follow(stop);
    const auto frame = frameOf(frameId);
    if (!frame) return std::nullopt;
    if (frameId == currentFrameId) return topScopes;
    // Every such call registers new containers, so the references differ from those of an earlier
    // call for the same frame.
    return listFrameScopes(frame, visibility, variableRegistry);
}

// Takes no stop, so it follows none: the reference is judged against the stop followed last.
// Expanding passes this object as the factory, which registers a new reference for each expandable
// child, also when the same reference is asked for again.
std::optional<std::vector<dap::Variable>> StopInspector::variables(int reference) {
    const auto container = containerOf(reference);
    if (!container) return std::nullopt;
    container->expand(*this);
    return container->takeVariables();
}

// As above for one page of the listing; an unknown reference gives an empty optional, not an empty
// page.
std::optional<std::vector<dap::Variable>> StopInspector::variables(int reference,
                                                                   const VariablesPage& page) {
    const auto container = containerOf(reference);
    if (!container) return std::nullopt;
    container->expandPage(*this, page);
    return container->takeVariables();
}

// Returns false without having called the sink when the reference is unknown, so the caller can
// still answer with an error.
bool StopInspector::streamVariables(int reference, const std::optional<VariablesPage>& page,
                                    const VariableContainerReplay::Sink& sink) {
    const auto container = containerOf(reference);
    if (!container) return false;
    container->expandInto(*this, page, sink);
    return true;
}

std::shared_ptr<orvreplay::ReplayStackFrame> StopInspector::travelFrame(
    const PublishedStop& stop, std::optional<int> frameId) {
    follow(stop);
    // Only an explicit id can be stale; without one the innermost frame is looked up, and null
    // means there is none.
    return frameId ? frameOf(*frameId) : frameRegistry.get(currentFrameId);
}

// Evaluates in the innermost frame. Returns false with the body untouched when there is no such
// frame.
bool StopInspector::watch(const PublishedStop& stop, const std::string& expression,
                          dap::EvaluateResponseBody& body) {
    follow(stop);
    const auto frame = frameRegistry.get(currentFrameId);
    if (!frame) return false;
    // The frame upper-cases the name and turns a leading "::" into "SELF:".
    const std::shared_ptr<ObjectValue> value = frame->getExpressionValue(expression);
    // The new reference is stored in the value first, because the body reads it back from there
    // below.
    if (isExpandable(*value)) {
        value->setVariablesReference(variableRegistry.create(
            std::make_shared<EvaluateContainerReplay>(value->getName(), value, frame)));
    }
    body.result = value->getValueForUI();
    body.variablesReference = value->getVariablesReference();
    qxlog::error("getWatchExpressionValue2");
    qxlog::error(std::to_string(body.variablesReference));
    return true;
}

// Follows no stop, and leaves the body as it was when the frame id is unknown. The reference is 0
// for a value that cannot be expanded.
void StopInspector::evaluateInFrame(int frameId, const std::string& expression,
                                    dap::EvaluateResponseBody& body) {
    const auto frame = frameOf(frameId);
    if (!frame) return;
    const std::shared_ptr<ObjectValue> value = frame->getExpressionValue(expression);
    body.variablesReference = registerIfExpandable(value, frame);
    body.result = value->getValueForUI();
}

// A recorded value shows as a watch shows it, expandable; a computed one as
// its text and kind letter.
std::optional<std::string> StopInspector::evaluateTravelling(const PublishedStop& stop,
                                                             std::optional<int> frameId,
                                                             const std::string& expression,
                                                             dap::EvaluateResponseBody& body) {
    // The result tells three cases apart: no value when there is no frame, the fault's text when
    // evaluation fails, and an empty string on success. Only success fills the body.
    follow(stop);
    const auto frame = frameId ? frameOf(*frameId) : frameRegistry.get(currentFrameId);
    if (!frame) return std::nullopt;
    const orvreplay::Evaluation result =
        orvreplay::Expression::parse(expression)
            .evaluate(orvreplay::FrameValues(*frame), orvreplay::UnknownNames::Refuse);
    if (!result.ok()) return result.fault;
    // An entry means the expression reached something recorded. Its path goes into the new
    // container so that children can be named from it, as in PATH:NAME.
    if (result.value.entry) {
        const auto value = ObjectValue::createBySymbol(result.value.entry);
        describeChildren(value, frame, result.value.path, body);
        body.result = value->getValueForUI();
        body.type = value->getTypeForUI();
        return std::string();
    }
    body.variablesReference = 0;
    body.result = result.value.text;
    body.type = std::string(1, result.value.kind);
    return std::string();
}

// Adapts the recorded changes to the predicate form below. The lambda only borrows them, so it
// must not be kept beyond this call.
std::optional<orvreplay::RecordedTarget> StopInspector::recordedTarget(
    const PublishedStop& stop, std::optional<int> frameId, const std::string& expression,
    const orvreplay::ValueChanges& changes) {
    return recordedTarget(stop, frameId, expression,
                          [&changes](int id) { return changes.recorded(id); });
}

std::optional<orvreplay::RecordedTarget> StopInspector::recordedTarget(
    const PublishedStop& stop, std::optional<int> frameId, const std::string& expression,
    const std::function<bool(int)>& recorded) {
    follow(stop);
    const auto frame = frameId ? frameOf(*frameId) : frameRegistry.get(currentFrameId);
    if (!frame) return std::nullopt;
    return orvreplay::recordedTarget(expression, orvreplay::FrameValues(*frame), recorded);
}

// Finds a value by its displayed name among those a container lists, and sets path to the
// expression for it. Returns null for an unknown reference or name and then leaves path unchanged;
// when names repeat, the first match wins.
std::shared_ptr<ObjectValue> StopInspector::listedValue(int reference, const std::string& name,
                                                        std::string& path) const {
    const auto container = containerOf(reference);
    std::vector<std::shared_ptr<ObjectValue>> values;
    std::string above;
    bool arrayAbove = false;
    if (const auto scope = std::dynamic_pointer_cast<ScopeContainerReplay>(container)) {
        values = scope->getValues();
    } else if (const auto children =
                   std::dynamic_pointer_cast<ChildrenContainerReplay>(container)) {
        // This container holds only the parent value, so the children are expanded again from its
        // symbol. The parent's own name stands in when it has no path.
        values = ObjectValue::expandSymbol(children->getValue()->getSymbol());
        above = children->getPath().value_or(children->getValue()->getName());
        arrayAbove = children->getValue()->isArray();
    } else if (const auto property =
                   std::dynamic_pointer_cast<PropertyContainerReplay>(container)) {
        values = property->getValues();
    } else if (const auto evaluated =
                   std::dynamic_pointer_cast<EvaluateContainerReplay>(container)) {
        values.push_back(evaluated->getValue());
    }
    for (const auto& value : values) {
        if (!value) continue;
        if (value->getName() != name &&
            !(value->isObject() && value->getName() + kObjectNameSuffix == name))
            continue;
        // Built from the bare name, never the displayed one. Asking for "[2]" under the array
        // "AITEMS" gives "AITEMS[2]"; asking for "OCUST(O)" in a scope gives "OCUST".
        path = above.empty() ? value->getName() : childPath(above, arrayAbove, value->getName());
        return value;
    }
    return nullptr;
}

int StopInspector::registerIfExpandable(const std::shared_ptr<ObjectValue>& value,
                                        const std::shared_ptr<orvreplay::ReplayStackFrame>& frame) {
    // Reference 0 marks a value with nothing to expand, so no container is registered for it.
    if (!isExpandable(*value)) return 0;
    return variableRegistry.create(
        std::make_shared<EvaluateContainerReplay>(value->getName(), value, frame));
}

void StopInspector::describeChildren(const std::shared_ptr<ObjectValue>& value,
                                     const std::shared_ptr<orvreplay::ReplayStackFrame>& frame,
                                     const std::string& path, dap::EvaluateResponseBody& body) {
    body.variablesReference = 0;
    if (isExpandable(*value)) {
        body.variablesReference =
            variableRegistry.create(std::make_shared<ChildrenContainerReplay>(value, frame, path));
    }
    // The counts are filled in even when no reference was registered, so the body never keeps
    // those of an earlier answer.
    const ChildCounts counts = childCountsOf(*value);
    body.namedVariables = counts.named;
    body.indexedVariables = counts.indexed;
}

// Made with reference 0, so the value shows as a leaf. Arrays and objects go through the methods
// below instead.
dap::Variable StopInspector::createVariable(ObjectValue value) {
    dap::Variable variable(value.getName(), value.getValueForUI(), 0);
    variable.type = value.getTypeForUI();
    return variable;
}

dap::Variable StopInspector::createArrayVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    // The name is copied into the container here and moved only in the return statement; moving it
    // already here would leave the variable's name empty.
    const int reference = variableRegistry.create(
        std::make_shared<PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return dap::Variable(std::move(name), "array", reference);
}

dap::Variable StopInspector::createObjetVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::string name,
    std::vector<std::shared_ptr<ObjectValue>> children) {
    // The container gets the bare name, and the suffix is added only to what is displayed.
    const int reference = variableRegistry.create(
        std::make_shared<PropertyContainerReplay>(name, std::move(children), std::move(frame)));
    return dap::Variable(name + kObjectNameSuffix, "object", reference);
}

dap::Variable StopInspector::createOnDemandVariable(
    std::shared_ptr<orvreplay::ReplayStackFrame> frame, std::shared_ptr<ObjectValue> value,
    const std::optional<std::string>& path) {
    // Shape, name and counts are all read before the value is moved into its container; after that
    // move the pointer is null and must not be used.
    const bool array = value->isArray();
    std::string name = array ? value->getName() : value->getName() + kObjectNameSuffix;
    const ChildCounts counts = childCountsOf(*value);
    // Registers the value without listing its children, which the container does when this
    // reference is expanded. The optional path lets it name them by expression.
    const int reference = variableRegistry.create(
        std::make_shared<ChildrenContainerReplay>(std::move(value), std::move(frame), path));
    dap::Variable variable(std::move(name), array ? "array" : "object", reference);
    variable.namedVariables = counts.named;
    variable.indexedVariables = counts.indexed;
    return variable;
}

}  // namespace brisel::debug
