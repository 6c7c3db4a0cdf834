/*
 * Turns argv into one CommandLine value. The option values are bound to its string fields by
 * pointer, the option list is rendered to text, and only then is argv parsed, with the mode picked
 * from the options that were present. A parse that throws ends as Mode::OptionError carrying the
 * library's message, and the help text rendered earlier stays in the result.
 */
#include "app/CommandLine.h"

#include <boost/program_options.hpp>
#include <exception>
#include <sstream>

namespace qxapp {
namespace {

namespace po = boost::program_options;

// Stores the addresses of result's fields, so result must stay in place until po::notify has
// written through them.
void declareOptions(po::options_description& group, CommandLine& result) {
    group.add_options()("version,v", "Version")("replayInfo", "Get Info")(
        "replayFile", po::value<std::string>(&result.replayFilePath), "File to replay")(
        "tempDir", po::value<std::string>(&result.workDirectory), "Temp to replay")(
        "getTimeLine", "Get timeline")("execId", po::value<std::string>(&result.executionId),
                                       "Exec timeline")("help,h", "Help screen");
    group.add_options()("overview", po::value<std::string>(&result.overviewPath),
                        "Write an overview of the execution to the file (JSON if it ends in "
                        ".json, else an HTML page)");
}

// First test that holds wins: help, then the overview, then the timeline
// report, then the replay-info report; anything else is the debug adapter.
Mode pickMode(const po::variables_map& options) {
    // Presence decides, not the value: --overview out.json together with --getTimeLine gives
    // Mode::Overview.
    if (options.count("help") != 0) return Mode::Help;
    if (options.count("overview") != 0) return Mode::Overview;
    if (options.count("getTimeLine") != 0) return Mode::Timeline;
    if (options.count("replayFile") != 0) return Mode::ReplayInfo;
    return Mode::Adapter;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const argv[]) {
    CommandLine result;
    po::options_description group("Commum Parameters");
    declareOptions(group, result);
    po::options_description outer;
    outer.add(group);

    std::ostringstream help;
    help << outer;
    result.helpText = help.str();

    try {
        po::variables_map options;
        po::store(po::parse_command_line(argc, argv, outer), options);
        // po::store only fills the map; this call copies the values into result's fields.
        po::notify(options);
        result.mode = pickMode(options);
    } catch (const std::exception& error) {
        result.mode = Mode::OptionError;
        result.errorMessage = error.what();
    }
    return result;
}

}  // namespace qxapp
