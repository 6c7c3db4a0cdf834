// The property tree's int translator reads through boost::optional<int>,
// which GCC's sanitizer builds report as maybe-uninitialized; the value is
// always set before it is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <sstream>

#include "environment/EnvironmentInfo.h"

namespace brisel {
namespace compile {
namespace {

using boost::property_tree::ptree;

// Deepest nesting of arrays and objects accepted. A description nests three
// levels; the reader descends recursively, so text nested without bound would
// overflow the stack before any message could be given.
constexpr int kMaxNestingDepth = 100;

// True when the arrays and objects of the text, outside strings, nest deeper
// than kMaxNestingDepth. Brackets are counted as written, balanced or not.
bool nestsTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNestingDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Keys are looked up among the direct children only; a path separator that
// no key uses keeps a dotted key from being read as a path.
ptree::path_type key(const char* name) { return ptree::path_type(name, '\0'); }

template <typename T>
void readIfPresent(const ptree& node, const char* name, T& field) {
    if (node.find(name) != node.not_found()) field = node.get<T>(key(name));
}

// The first entry of "environments" that matches the selected name: by its
// "name" when it has one, by its "environment" otherwise. Fills `environment`
// of the match. Throws when an entry visited has neither member.
const ptree* findSelectedEnvironment(const ptree& environments, const std::string& selected,
                                     EnvironmentInfo& info) {
    for (const auto& entry : environments) {
        const ptree& candidate = entry.second;
        if (const auto name = candidate.get_child_optional(key("name"))) {
            if (name->data() != selected) continue;
            info.environment = candidate.get<std::string>(key("environment"));
            return &candidate;
        }
        const auto environment = candidate.get<std::string>(key("environment"));
        if (environment != selected) continue;
        info.environment = environment;
        return &candidate;
    }
    return nullptr;
}

void readSelectedEnvironment(const ptree& selected, EnvironmentInfo& info) {
    readIfPresent(selected, "defragPackAllInfo", info.defragPackAllInfo);
    readIfPresent(selected, "dravolinPath", info.dravolinPath);
    readIfPresent(selected, "serverVersion", info.serverVersion);
    readIfPresent(selected, "server", info.server);
    readIfPresent(selected, "port", info.port);
    readIfPresent(selected, "user", info.user);
    readIfPresent(selected, "passwordCipher", info.passwordCipher);
    readIfPresent(selected, "includeList", info.includeList);
    if (const auto language = selected.get_child_optional(key("kavro_language")))
        info.languageIs4gl = language->data() == "4gl";
}

void readTopLevel(const ptree& root, EnvironmentInfo& info) {
    readIfPresent(root, "startProgram", info.startProgram);
    readIfPresent(root, "compileFolderRegex", info.compileFolderRegex);
    readIfPresent(root, "pathPatchBuild", info.pathPatchBuild);
    readIfPresent(root, "debug_multiThread", info.debug_multiThread);
    readIfPresent(root, "debug_ignoreSourceNotFound", info.debug_ignoreSourceNotFound);
    readIfPresent(root, "debug_showTables", info.debug_showTables);
    readIfPresent(root, "debug_showPrivates", info.debug_showPrivates);
    readIfPresent(root, "debug_showPublic", info.debug_showPublic);
    readIfPresent(root, "debug_showStatics", info.debug_showStatics);
    readIfPresent(root, "compile_force_recompile", info.compile_force_recompile);
    readIfPresent(root, "logger", info.logger);
    readIfPresent(root, "compile_threads", info.compile_threads);
    readIfPresent(root, "workspaceFolders", info.workspaceFolders);
    readIfPresent(root, "enableCoverage", info.enableCoverage);
}

}  // namespace

EnvironmentInfo enviromentInfoFromJson(std::string text) {
    EnvironmentInfo info;
    try {
        if (nestsTooDeep(text)) {
            std::cerr << "environment description nests deeper than " << kMaxNestingDepth
                      << " levels" << std::endl;
            return info;
        }
        std::istringstream stream(text);
        ptree root;
        boost::property_tree::read_json(stream, root);
        const auto selectedName = root.get<std::string>(key("selectedEnvironment"));
        const ptree& environments = root.get_child(key("environments"));
        if (const ptree* selected = findSelectedEnvironment(environments, selectedName, info))
            readSelectedEnvironment(*selected, info);
        readTopLevel(root, info);
    } catch (const std::exception& e) {
        // Diagnostics only: stdout carries the protocol.
        std::cerr << e.what() << std::endl;
    }
    return info;
}

}  // namespace compile
}  // namespace brisel
