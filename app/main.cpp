// qxreplay: replays a recorded Quenx execution for an editor, as a debug
// adapter on stdin/stdout, prints the replay-info or timeline report, or
// writes the overview of an execution.

#include <csignal>
#include <exception>
#include <iostream>

#include "app/CommandLine.h"
#include "app/Logging.h"
#include "app/Modes.h"
#include "app/Usage.h"

namespace {

// The run's first log file: the pattern with its rotation counter at 0.
std::string firstLogFilePath() {
    std::string path = qxapp::logFilePatternPath();
    const size_t counter = path.rfind("%N");
    if (counter != std::string::npos) path.replace(counter, 2, "0");
    return path;
}

// Logged as ever, and said where the person who typed it looks.
int refuseCommandLine(const std::string& libraryMessage) {
    qxapp::logError("Error with exception");
    qxapp::logError(libraryMessage);
    std::cerr << qxapp::optionErrorLine(libraryMessage) << std::endl;
    return qxapp::kOptionErrorStatus;
}

int runMode(const qxapp::CommandLine& commandLine) {
    switch (commandLine.mode) {
        case qxapp::Mode::Help:
            std::cout << qxapp::helpText(commandLine.helpText, firstLogFilePath()) << std::flush;
            return 0;
        case qxapp::Mode::Overview:
            return qxapp::runOverviewMode(commandLine.workDirectory, commandLine.executionId,
                                          commandLine.overviewPath);
        case qxapp::Mode::Timeline:
            return qxapp::runTimelineMode(commandLine.workDirectory, commandLine.executionId);
        case qxapp::Mode::ReplayInfo:
            return qxapp::runReplayInfoMode(commandLine.replayFilePath);
        case qxapp::Mode::Adapter:
            return qxapp::runAdapterMode();
        case qxapp::Mode::OptionError:
            return refuseCommandLine(commandLine.errorMessage);
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // An editor that goes away closes our stdout: a write must then fail and
    // be dropped, not end the process (or its replay thread) by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    qxapp::setUpLogFile();
    qxapp::logInfo("Start OrvReplayPlay");
    const qxapp::CommandLine commandLine = qxapp::parseCommandLine(argc, argv);
    int status = 0;
    try {
        status = runMode(commandLine);
    } catch (const std::exception& error) {
        // A mode's own failures are reported by the mode; this only keeps an
        // unexpected one from ending the process abnormally.
        qxapp::logError(std::string("Unexpected error: ") + error.what());
        std::cerr << "qxreplay: " << error.what() << std::endl;
    } catch (...) {
        qxapp::logError("Unexpected error");
        std::cerr << "qxreplay: unexpected error" << std::endl;
    }
    return status;
}
