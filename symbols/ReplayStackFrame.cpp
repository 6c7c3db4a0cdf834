#include "symbols/ReplayStackFrame.h"

#include <cctype>

namespace orvreplay {

using brisel::debug::ObjectValue;

ReplayStackFrame::ReplayStackFrame(int line, std::string functionName, std::string sourceName,
                                   int timelineId, int stackLevel)
    : timelineId(timelineId),
      line(line),
      stackLevel(stackLevel),
      functionName(std::move(functionName)),
      sourceName(std::move(sourceName)) {}

std::vector<std::shared_ptr<ObjectValue>> ReplayStackFrame::getVariables(tableSymbol::Type type) {
    std::vector<std::shared_ptr<ObjectValue>> values;
    if (emulator == nullptr) return values;
    for (auto& symbol : emulator->getSymbols(type, frameLevel)) {
        values.push_back(ObjectValue::createBySymbol(std::move(symbol)));
    }
    return values;
}

std::string ReplayStackFrame::normalizeWatchName(const std::string& expression) {
    std::string name = expression;
    // The cast to unsigned char is required: toupper is undefined for negative values other than
    // EOF, which a plain char above 127 can be.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A name shorter than two characters simply fails to match; "::count" ends up as "SELF:COUNT".
    if (name.compare(0, 2, "::") == 0) name.replace(0, 2, "SELF:");
    return name;
}

std::shared_ptr<ObjectValue> ReplayStackFrame::getExpressionValue(std::string expression) {
    std::string name = normalizeWatchName(expression);
    std::shared_ptr<tableSymbol::Symbol> symbol;
    if (emulator != nullptr) symbol = emulator->evalExpression(name);
    if (symbol) return ObjectValue::createBySymbol(std::move(symbol));
    // The placeholder carries the normalized name, so an unknown "::x" comes back as "SELF:X".
    return ObjectValue::createNotFound(std::move(name));
}

std::shared_ptr<ObjectValue> ReplayStackFrame::getExpressionValueInFrame(std::string expression) {
    std::string name = normalizeWatchName(expression);
    auto symbol = symbolInFrame(name);
    if (symbol) return ObjectValue::createBySymbol(std::move(symbol));
    return ObjectValue::createNotFound(std::move(name));
}

std::shared_ptr<tableSymbol::Symbol> ReplayStackFrame::symbolInFrame(
    const std::string& name) const {
    if (emulator == nullptr) return nullptr;
    return emulator->evalExpressionInFrame(name, frameLevel, sourceName);
}

std::vector<std::shared_ptr<ObjectValue>> ReplayStackFrame::createSubVar(
    std::shared_ptr<tableSymbol::Symbol> symbol) {
    return ObjectValue::expandSymbol(std::move(symbol));
}

std::vector<std::shared_ptr<ObjectValue>> ReplayStackFrame::createArrayScope(
    std::shared_ptr<ObjectValue> value) {
    if (!value) return {};
    // A not-found value holds no symbol and therefore expands to an empty list.
    return createSubVar(value->getSymbol());
}

}  // namespace orvreplay
