#pragma once
// One recorded execution as the executions index describes it.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace orvreplay {

struct ReplayExecution {
    int id = 0;
    double recordingStart = 0.0;
    double recordingEnd = 0.0;
    std::string alias;
    std::string description;
    std::string environment;
    std::string serverAddress;
    std::string serverBuild;
    std::string startProgram;
};

// Reads the index keys ("Alias", "Description" and "Environment" are
// capitalised there); throws nlohmann::json's exceptions for a missing key or
// a value of the wrong type. Texts are made valid UTF-8.
void from_json(const nlohmann::json& j, ReplayExecution& execution);
// Writes the report keys (all lower-case first letters).
void to_json(nlohmann::json& j, const ReplayExecution& execution);

}  // namespace orvreplay
