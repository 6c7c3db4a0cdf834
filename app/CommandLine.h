#pragma once
// The command line: the options in one group, and the choice of the mode
// they select.

#include <string>

namespace qxapp {

enum class Mode {
    Help,         // print the option list
    Overview,     // write the overview of one execution to a file
    Timeline,     // sources and timeline report of one execution
    ReplayInfo,   // unpack a replay package and describe its executions
    Adapter,      // serve the debug adapter protocol on stdin/stdout
    OptionError,  // the options library refused the command line
};

struct CommandLine {
    Mode mode = Mode::Adapter;
    std::string replayFilePath;
    std::string workDirectory;
    std::string executionId;
    std::string overviewPath;
    // The option list as the options library renders it (no trailing newline
    // added); filled in every mode.
    std::string helpText;
    // The options library's message, for Mode::OptionError.
    std::string errorMessage;
};

// Parses argv with the options library's default style. Never throws for a
// bad command line: that gives Mode::OptionError with the library's message.
CommandLine parseCommandLine(int argc, const char* const argv[]);

}  // namespace qxapp
