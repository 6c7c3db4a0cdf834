#include "package/ExecutionsIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "common/Utf8Text.h"

namespace orvreplay {

const char* const executionsIndexName = "EXECUTIONSINFO.TXT";

namespace {

const std::string executionPrefix = "Execution(";

// nlohmann/json prefixes its messages with "[json.exception.<kind>] ".
std::string withoutLibraryPrefix(const std::string& text) {
    if (text.rfind("[json.exception.", 0) == 0) {
        // "[json.exception.type_error.302] type must be string" becomes "type must be string"; the
        // 2 added below skips the bracket and the space.
        size_t end = text.find("] ");
        if (end != std::string::npos) return text.substr(end + 2);
    }
    return text;
}

void fail(ReplayResponse& response, const std::string& path, const std::string& problem) {
    response.success = false;
    // The whole message is converted, since a path may hold bytes that are not UTF-8.
    response.message = textutil::toValidUtf8(path + ": " + problem);
}

// The largest index read: far beyond any real package's, and small enough
// that reading it stays within a few times its size.
constexpr std::uintmax_t kLargestIndex = 64ull * 1024 * 1024;

// One member of the index, read as the parser meets it.
struct IndexMember {
    std::string key;
    std::optional<ReplayExecution> execution;
    std::string problem;  // why it could not be read; empty when it could
};

// The index is read as text made valid UTF-8 first: servers that write
// Windows-1252 texts still give a readable index.
bool readIndexText(const std::string& path, std::uintmax_t size, std::string& text,
                   ReplayResponse& response) {
    if (size > kLargestIndex) {
        fail(response, path,
             "holds " + std::to_string(size) + " bytes; at most " + std::to_string(kLargestIndex) +
                 " are read");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in || in.bad()) {
        fail(response, path, "cannot be read");
        return false;
    }
    if (!textutil::isValidUtf8(text)) text = textutil::toValidUtf8(text);
    return true;
}

IndexMember memberOf(std::string key, const nlohmann::json& value) {
    IndexMember member{std::move(key), std::nullopt, ""};
    try {
        member.execution = value.get<ReplayExecution>();
    } catch (const nlohmann::json::exception& error) {
        member.problem = "member \"" + member.key + "\": " + withoutLibraryPrefix(error.what());
    }
    return member;
}

// Parses the index one member at a time: each execution is read as soon as
// its value is complete and its value is dropped, so that the parsed text
// never stands whole in memory beside it.
bool parseMembers(const std::string& path, const std::string& text,
                  std::vector<IndexMember>& members, ReplayResponse& response) {
    using Event = nlohmann::json::parse_event_t;
    std::string key;
    bool topIsObject = false;
    const nlohmann::json::parser_callback_t callback = [&](int depth, Event event,
                                                           nlohmann::json& parsed) {
        if (depth == 0 && event == Event::object_start) topIsObject = true;
        if (depth != 1) return true;
        if (event == Event::key) {
            key = parsed.get<std::string>();
            return true;
        }
        const bool complete =
            event == Event::object_end || event == Event::array_end || event == Event::value;
        if (!complete || !topIsObject) return true;
        if (key.compare(0, executionPrefix.size(), executionPrefix) == 0)
            members.push_back(memberOf(key, parsed));
        return false;
    };
    const nlohmann::json top = nlohmann::json::parse(text, callback, false);
    if (top.is_discarded()) {
        fail(response, path, "is not valid JSON");
        return false;
    }
    if (!top.is_object()) {
        fail(response, path, std::string("is not a JSON object, but ") + top.type_name());
        return false;
    }
    return true;
}

}  // namespace

bool readExecutionsInfo(const std::string& directory, ReplayResponse& response) {
    const std::string path = directory + executionsIndexName;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return response.success;
    if (!S_ISREG(info.st_mode)) {
        fail(response, path, "is not a regular file");
        return false;
    }

    std::vector<IndexMember> members;
    {
        std::string text;
        if (!readIndexText(path, static_cast<std::uintmax_t>(info.st_size), text, response))
            return false;
        if (!parseMembers(path, text, members, response)) return false;
    }
    // In ascending byte order of the names; of a name given twice, the last.
    std::stable_sort(members.begin(), members.end(),
                     [](const IndexMember& a, const IndexMember& b) { return a.key < b.key; });
    std::vector<ReplayExecution> executions;
    std::string firstProblem;
    size_t problems = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        if (members[i].execution) {
            executions.push_back(std::move(*members[i].execution));
        } else if (problems++ == 0) {
            firstProblem = members[i].problem;
        }
    }
    response.execs = std::move(executions);
    if (problems > 0) {
        std::string more = problems > 1 ? " (and " + std::to_string(problems - 1) + " more)" : "";
        fail(response, path, firstProblem + more);
    }
    return response.success;
}

}  // namespace orvreplay
