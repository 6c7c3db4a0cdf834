/*
 * Composes the text shown to a person at the command line and returns it as strings; nothing here
 * prints. helpText joins the rendered option list, the three fixed blocks below, the log file line
 * and the version. The two one-line messages carry no newline, so their callers end the line.
 */
#include "app/Usage.h"

#include "app/Version.h"

namespace qxapp {
namespace {

// One string built from adjacent literals: each piece needs its own "\n", or two lines run
// together.
const char* const kDescription =
    "qxreplay replays a recorded execution of a Quenx program for an editor.\n"
    "Without a mode option it is a debug adapter: it reads Debug Adapter\n"
    "Protocol requests (Content-Length framed) on stdin and writes responses\n"
    "and events on stdout until stdin ends. Before a session the editor runs\n"
    "the two report modes, which print JSON on stdout and exit: the\n"
    "replay-info report unpacks a replay package into a fresh work directory\n"
    "and describes the executions it holds; the timeline report lists the\n"
    "sources of one execution of a work directory with their executed lines.\n"
    "The overview mode writes a picture of one execution's whole run to a\n"
    "file, as an HTML page or as JSON.\n";

// The option combinations mirror pickMode in CommandLine.cpp, and DIR/tmp.rpl mirrors the path
// that the timeline and overview modes form, so a change there belongs here too.
const char* const kUsage =
    "Usage:\n"
    "  qxreplay                          debug adapter on stdin and stdout\n"
    "  qxreplay --replayFile PACKAGE     replay-info report of a replay package\n"
    "  qxreplay --getTimeLine --tempDir DIR --execId ID\n"
    "                                    timeline report of execution ID in\n"
    "                                    DIR/tmp.rpl\n"
    "  qxreplay --overview FILE --tempDir DIR --execId ID\n"
    "                                    overview of execution ID written to\n"
    "                                    FILE: an HTML page, JSON for *.json\n"
    "  qxreplay --help                   this text\n";

const char* const kEnvironment =
    "Environment:\n"
    "  REPLAY_PACKAGE_KEY_FILE  the private key file (DER, PKCS #8) that decrypts\n"
    "                           replay packages\n"
    "  TMPDIR                   the temporary directory (default /tmp): work\n"
    "                           directories and the log file go there\n"
    "  XDG_CACHE_HOME           the cache folder's parent (default ~/.cache):\n"
    "                           index files go to its qxreplay/ folder\n"
    "  QX_REPLAY_INDEX          off: no index files; on (default); always\n"
    "  QX_REPLAY_INDEX_LIMIT    the index files' most bytes (default 20 GiB)\n";

}  // namespace

std::string helpText(const std::string& optionList, const std::string& logFilePath) {
    std::string text = optionList + "\n";
    // Each fixed block already ends its last line, so the single "\n" appended after it makes the
    // blank line between sections.
    text += kDescription;
    text += "\n";
    text += kUsage;
    text += "\n";
    text += kEnvironment;
    text += "\n";
    // The size and the daily rotation are written out by hand here; they match kRotationSizeBytes
    // and the 12:00:00 predicate in Logging.cpp.
    if (logFilePath.empty())
        text += "Log file: none (no usable temporary directory)\n";
    else
        text += "Log file: " + logFilePath + " (rotates at 10 MiB and daily)\n";
    text += std::string("Version: ") + kVersion + "\n";
    return text;
}

std::string optionErrorLine(const std::string& libraryMessage) {
    // A message of "bad option" gives "qxreplay: bad option (qxreplay --help lists the options)".
    return "qxreplay: " + libraryMessage + " (qxreplay --help lists the options)";
}

std::string terminalHintLine() {
    return "qxreplay: waiting for Debug Adapter Protocol messages on stdin "
           "(qxreplay --help lists the modes)";
}

}  // namespace qxapp
