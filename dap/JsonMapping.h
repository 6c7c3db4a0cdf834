#pragma once
// Helpers that make each record's JSON mapping read like a table: one line per
// member. Reading fails with std::invalid_argument whose text names the member
// at fault, e.g. "arguments.threadId must be an integer"; the path is built
// from the inside out as the error passes through each enclosing member.

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace vscode_debug {

namespace mapping {

// Puts an enclosing member name in front of an error text. A text that starts
// with a blank or "[" is about the value itself ("x must be a string"); any
// other text already starts with a member name and gets a dot between.
std::string prefixMemberPath(const std::string& member, const std::string& problem);

// Throws the error for a value of the wrong JSON type; problem is e.g.
// "must be a string".
[[noreturn]] void failValue(const std::string& problem);

// Integers accept any JSON number (a fraction is cut toward zero) and true or
// false as 1 or 0; a number outside the 32-bit range is an error.
void readValue(const nlohmann::json& value, int& out);
void readValue(const nlohmann::json& value, bool& out);
void readValue(const nlohmann::json& value, std::string& out);

template <typename Record>
void readValue(const nlohmann::json& value, Record& out) {
    if (!value.is_object()) failValue("must be an object");
    from_json(value, out);
}

template <typename Item>
void readValue(const nlohmann::json& value, std::vector<Item>& out) {
    if (!value.is_array()) failValue("must be an array");
    std::vector<Item> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        Item item{};
        try {
            readValue(value[i], item);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(prefixMemberPath("[" + std::to_string(i) + "]", e.what()));
        }
        items.push_back(std::move(item));
    }
    out = std::move(items);
}

template <typename T>
void readMember(const nlohmann::json& value, const char* key, T& out) {
    try {
        readValue(value, out);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(prefixMemberPath(key, e.what()));
    }
}

}  // namespace mapping

// A required member must be present with the right JSON type.
template <typename T>
void readRequired(const nlohmann::json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it == object.end()) throw std::invalid_argument(std::string(key) + " is missing");
    mapping::readMember(*it, key, out);
}

// An optional member is converted only when present; absent, out keeps its value.
template <typename T>
void readOptional(const nlohmann::json& object, const char* key, T& out) {
    const auto it = object.find(key);
    if (it != object.end()) mapping::readMember(*it, key, out);
}

// An optional index or count: as readOptional, and a negative number is an
// error naming the member.
void readOptionalNonNegative(const nlohmann::json& object, const char* key, int& out);

template <typename T>
void writeAlways(nlohmann::json& object, const char* key, const T& value) {
    object[key] = value;
}

template <typename T>
void writeIf(nlohmann::json& object, const char* key, const T& value, bool condition) {
    if (condition) object[key] = value;
}

}  // namespace vscode_debug
