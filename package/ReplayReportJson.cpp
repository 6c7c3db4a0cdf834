// JSON mapping of the executions index and of the replay-info report.
#include <limits>
#include <nlohmann/json.hpp>

#include "common/Utf8Text.h"
#include "package/ReplayExecution.h"
#include "package/ReplayResponse.h"

namespace orvreplay {
namespace {

using nlohmann::json;

// Builds the library's own exception type, so callers handle a wrong type and a missing key
// through the same json::exception base.
[[noreturn]] void throwWrongType(const json& value, const char* key, const char* expected) {
    throw json::type_error::create(
        302, std::string("key '") + key + "' must be " + expected + ", but is " + value.type_name(),
        &value);
}

// at() throws for a missing key; the type test then names the key. The returned reference points
// into j and lives no longer than it.
const json& readNumberMember(const json& j, const char* key) {
    const json& value = j.at(key);
    if (!value.is_number()) throwWrongType(value, key, "a number");
    return value;
}

std::string readText(const json& j, const char* key) {
    const json& value = j.at(key);
    if (!value.is_string()) throwWrongType(value, key, "a string");
    return textutil::toValidUtf8(value.get_ref<const std::string&>());
}

}  // namespace

// Fields are assigned in order, so a throw midway leaves e partly filled; callers must discard it
// then.
void from_json(const json& j, ReplayExecution& e) {
    if (!j.is_object())
        throw json::type_error::create(
            302, std::string("an execution must be an object, but is ") + j.type_name(), &j);
    const json& id = readNumberMember(j, "id");
    const double idValue = id.get<double>();
    // get<int>() converts without a range check, so the range is tested first as a double, which
    // holds every int exactly: 2147483647 passes, 2147483648 throws.
    if (idValue < std::numeric_limits<int>::min() || idValue > std::numeric_limits<int>::max())
        throw json::out_of_range::create(406, "key 'id' is out of the range of an int", &id);
    e.id = id.get<int>();
    e.recordingStart = readNumberMember(j, "recordingStart").get<double>();
    e.recordingEnd = readNumberMember(j, "recordingEnd").get<double>();
    e.alias = readText(j, "Alias");
    e.description = readText(j, "Description");
    e.environment = readText(j, "Environment");
    e.serverAddress = readText(j, "serverAddress");
    e.serverBuild = readText(j, "serverBuild");
    e.startProgram = readText(j, "startProgram");
}

void to_json(nlohmann::json& j, const ReplayExecution& e) {
    // Replaces whatever j held, so no earlier keys survive.
    j = nlohmann::json::object();
    j["id"] = e.id;
    j["recordingStart"] = e.recordingStart;
    j["recordingEnd"] = e.recordingEnd;
    j["alias"] = e.alias;
    j["description"] = e.description;
    j["environment"] = e.environment;
    j["serverAddress"] = e.serverAddress;
    j["serverBuild"] = e.serverBuild;
    j["startProgram"] = e.startProgram;
}

// All five keys are written in every report, so a failed one has the same shape as a successful
// one.
void to_json(nlohmann::json& j, const ReplayResponse& r) {
    j = nlohmann::json::object();
    j["id"] = r.id;
    j["success"] = r.success;
    j["message"] = r.message;
    // Converts each element through the to_json above; no executions give an empty array, not
    // null.
    j["execs"] = r.execs;
    j["tmpDir"] = r.tmpDir;
}

}  // namespace orvreplay
