#include "session/inspect/EvaluateNames.h"

#include <algorithm>
#include <cctype>

#include "replay/conditions/Expression.h"
#include "replay/engine/FrameValues.h"

namespace brisel::debug {

std::string childPath(const std::string& parent, bool parentIsArray, const std::string& name) {
    if (parentIsArray) {
        if (name.size() > 2 && name.front() == '[' && name.back() == ']') return parent + name;
        const bool number = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (number) return parent + "[" + name + "]";
    }
    return parent + ":" + name;
}

std::optional<std::string> evaluateNameOf(const orvreplay::ReplayStackFrame* frame,
                                          const std::string& expression, const ObjectValue& value) {
    if (frame == nullptr || !value.getSymbol()) return std::nullopt;
    const auto parsed = orvreplay::Expression::parse(expression);
    if (!parsed.isAccessPath()) return std::nullopt;
    const auto result =
        parsed.evaluate(orvreplay::FrameValues(*frame), orvreplay::UnknownNames::Refuse);
    if (!result.ok() || result.value.entry != value.getSymbol()) return std::nullopt;
    return expression;
}

}  // namespace brisel::debug
