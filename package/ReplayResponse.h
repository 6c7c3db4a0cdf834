#pragma once
// The replay-info report: the work directory of an unpacked package and the
// executions recorded in it.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "package/ReplayExecution.h"

namespace orvreplay {

struct ReplayResponse {
    bool success = true;
    std::string message;  // why success is false; empty otherwise
    std::string tmpDir;   // the work directory, ending with "/"
    std::string id;       // the work directory's UUID name
    std::vector<ReplayExecution> execs;
};

void to_json(nlohmann::json& j, const ReplayResponse& response);

}  // namespace orvreplay
