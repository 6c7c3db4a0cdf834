#pragma once
// The developer's working environment as the editor describes it at launch.

#include <string>

namespace brisel {
namespace compile {

struct EnvironmentInfo {
    // Read from the selected environment.
    std::string dravolinPath;
    std::string serverVersion;
    std::string server;
    std::string port;
    std::string environment;
    std::string user;
    std::string passwordCipher;  // opaque; never decoded
    std::string includeList;
    // Read from the top level.
    std::string pathPatchBuild;
    std::string startProgram;
    std::string compileFolderRegex;
    std::string workspaceFolders;
    bool debug_multiThread = false;
    bool debug_ignoreSourceNotFound = false;
    bool debug_showTables = false;
    bool debug_showPrivates = false;
    bool debug_showPublic = false;
    bool debug_showStatics = false;
    bool compile_force_recompile = false;
    int compile_threads = 0;
    bool logger = false;
    // True when the selected environment's "kavro_language" is exactly "4gl".
    bool languageIs4gl = false;
    bool enableCoverage = false;
    bool defragPackAllInfo = false;
};

// Never fails: on a syntax error, a missing mandatory key or a value that does
// not convert, it writes the reader's message as one line on stderr and
// returns the record as filled up to that point.
EnvironmentInfo enviromentInfoFromJson(std::string text);

}  // namespace compile
}  // namespace brisel
