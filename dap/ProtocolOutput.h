#pragma once
// The output event: text the debug console shows, here with the source
// and line it comes from.

#include <nlohmann/json.hpp>
#include <string>

#include "dap/ProtocolMessages.h"
#include "dap/ProtocolTypes.h"

namespace vscode_debug {

struct OutputEventBody {
    std::string category;
    std::string output;
    Source source;  // written when it has a name
    int line = 0;   // written when above 0
};

struct OutputEvent : Event {
    OutputEvent() : Event("output") {}

    OutputEventBody body;
};

void to_json(nlohmann::json& j, const OutputEventBody& b);
void to_json(nlohmann::json& j, const OutputEvent& e);

}  // namespace vscode_debug
