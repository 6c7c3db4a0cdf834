/*
 * Works out which expression, if any, reaches a listed value again when evaluated in its frame.
 * childPath only builds the text of a path; evaluateNameOf proves a path by evaluating it and
 * comparing the recorded entry it reaches. ElementNames uses both for the elements of one array,
 * and remembers the outcome of its first plain index so that later ones can skip the evaluation.
 */
#include "session/inspect/EvaluateNames.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "replay/conditions/Expression.h"
#include "replay/engine/FrameValues.h"

namespace brisel::debug {

namespace {

// A name "[i]" whose i is a whole number from 1 written as an index reads
// back (no sign, no leading zero, small enough to be one).
bool isPlainIndexName(const std::string& name) {
    // Eighteen digits always fit a signed 64-bit integer. With the two brackets a name has 3 to 20
    // characters: "[12]" passes, while "[0]", "[01]" and "[+1]" do not.
    constexpr std::size_t kMostDigits = 18;
    if (name.size() < 3 || name.size() > kMostDigits + 2) return false;
    if (name.front() != '[' || name.back() != ']' || name[1] == '0') return false;
    return std::all_of(name.begin() + 1, name.end() - 1,
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::string childPath(const std::string& parent, bool parentIsArray, const std::string& name) {
    if (parentIsArray) {
        // Under parent "A", both "[3]" and "3" become "A[3]". A name such as "X" under an array
        // still falls through to "A:X", as does a numeric member of an object: "O:3".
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
    // Compares the entry reached, not the value shown, so another variable that happens to hold an
    // equal value does not count.
    if (!result.ok() || result.value.entry != value.getSymbol()) return std::nullopt;
    return expression;
}

ElementNames::ElementNames(const orvreplay::ReplayStackFrame* frame, std::string path,
                           const ObjectValue& array)
    : frame(frame), path(std::move(path)) {
    // Needs this->path: the parameter of the same name has already been moved from.
    arrayReached = array.isArray() && evaluateNameOf(frame, this->path, array).has_value();
}

std::optional<std::string> ElementNames::of(const std::string& storedName,
                                            const ObjectValue& element) {
    const bool plain = arrayReached && storedName == element.getName() &&
                       isPlainIndexName(storedName) && element.getSymbol();
    // An unset optional does not equal false, so an untried state goes on to the trial below; only
    // a failed trial sends every later element through its own evaluation.
    if (!plain || indexedPathsReach == false)
        return evaluateNameOf(frame, childPath(path, true, element.getName()), element);
    // Tests that a result is present, which here means true, since false has left above. With path
    // "A", "[1]" is evaluated once and "[2]" then gives "A[2]" directly.
    if (indexedPathsReach) return path + storedName;
    auto name = evaluateNameOf(frame, path + storedName, element);
    indexedPathsReach = name.has_value();
    return name;
}

}  // namespace brisel::debug
