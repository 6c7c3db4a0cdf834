#pragma once
// One record in the program's log file, from any layer and any thread. The
// file sink is set up by the entry point; without it the records go nowhere.
// Writing never throws: a log that fails never ends the caller.

#include <string>

namespace qxlog {

void error(const std::string& message);
void warning(const std::string& message);
void info(const std::string& message);

}  // namespace qxlog
