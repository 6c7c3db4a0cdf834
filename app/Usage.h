#pragma once
// What the program tells a person at its command line: the help text, the
// line for a command line it refuses, and the hint for an adapter started
// on a terminal.

#include <string>

namespace qxapp {

// Exit status of a command line the options library refused.
inline constexpr int kOptionErrorStatus = 2;

// The help text: the option list as the options library renders it, first
// and unchanged, then what the program is, one usage line per mode, the
// environment variable it reads, where its log file is and its version.
// logFilePath is the path of the run's first log file, empty without one.
std::string helpText(const std::string& optionList, const std::string& logFilePath);

// The one stderr line for a refused command line; the library's message
// names the option at fault.
std::string optionErrorLine(const std::string& libraryMessage);

// The one stderr line for an adapter whose stdin is a terminal: a person
// started it, and it would otherwise wait in silence.
std::string terminalHintLine();

}  // namespace qxapp
