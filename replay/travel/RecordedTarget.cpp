/*
 * Turns the text of an expression into the recorded variable it reaches, or into a refusal that
 * says why there is none. The overload with ValueChanges wraps it in a callback and hands over to
 * the other, which parses, checks the form, evaluates and then asks whether rows were recorded.
 */
#include "replay/travel/RecordedTarget.h"

#include "common/TextCase.h"
#include "common/TrimmedText.h"
#include "replay/conditions/Expression.h"

namespace orvreplay {

namespace {

constexpr std::string_view kHistoryCall = "HISTORY(";
const char* const kNotRecorded = " is not a recorded variable";

RecordedTarget refused(std::string why) {
    RecordedTarget target;
    target.refusal = std::move(why);
    return target;
}

}  // namespace

std::optional<std::string> historyArgument(std::string_view text) {
    text = textutil::trimmed(text);
    // The text must be longer than the 8 characters of the prefix, or the length computed for the
    // inner part would wrap below zero. "history()" has 9, passes with a length of 0 and is turned
    // down below as empty.
    if (text.size() <= kHistoryCall.size() || text.back() != ')') return std::nullopt;
    if (textutil::upperCopy(text.substr(0, kHistoryCall.size())) != kHistoryCall)
        return std::nullopt;
    const auto inner =
        textutil::trimmed(text.substr(kHistoryCall.size(), text.size() - kHistoryCall.size() - 1));
    if (inner.empty()) return std::nullopt;
    return std::string(inner);
}

RecordedTarget recordedTarget(std::string_view expression, const MomentValues& values,
                              const ValueChanges& changes) {
    return recordedTarget(expression, values, [&changes](int id) { return changes.recorded(id); });
}

RecordedTarget recordedTarget(std::string_view expression, const MomentValues& values,
                              const std::function<bool(int)>& recorded) {
    const auto parsed = Expression::parse(expression);
    if (!parsed.valid()) return refused(parsed.error());
    if (parsed.empty()) return refused("an access path expected");
    if (!parsed.isAccessPath())
        return refused(std::string(textutil::trimmed(expression)) +
                       " is not a variable, member or element: only those have a history");
    const Evaluation result = parsed.evaluate(values, UnknownNames::ReadNil);
    if (!result.ok()) return refused(result.fault);
    const ExpressionValue& value = result.value;
    // A value without an entry gets -1, which the next test refuses before recorded is asked, so
    // the callback never sees a negative id.
    const int id = value.entry ? value.entry->getReplayId() : -1;
    if (id < 0 || !recorded(id)) return refused(value.path + kNotRecorded);
    RecordedTarget target;
    target.variableId = id;
    target.path = value.path;
    return target;
}

}  // namespace orvreplay
