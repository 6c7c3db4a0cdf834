/*
 * Reads the executions index of a package into a response. readExecutionsInfo settles whether
 * there is a file to read, parseIndex turns it into a JSON object, and each matching member is
 * then converted on its own, so one bad execution does not cost the others. Failures go through
 * fail into the response, and success is never set back to true here, so an earlier failure stays.
 */
#include "package/ExecutionsIndex.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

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

// The index is read as text made valid UTF-8 first: servers that write
// Windows-1252 texts still give a readable index.
bool parseIndex(const std::string& path, nlohmann::json& index, ReplayResponse& response) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading through buffer iterators does not set the end-of-file flag, so an empty file passes
    // here and is reported as invalid JSON below.
    if (!in || in.bad()) {
        fail(response, path, "cannot be read");
        return false;
    }
    // The false makes the parser return a discarded value on bad input instead of throwing.
    index = nlohmann::json::parse(textutil::toValidUtf8(text), nullptr, false);
    if (index.is_discarded()) {
        fail(response, path, "is not valid JSON");
        return false;
    }
    if (!index.is_object()) {
        fail(response, path, std::string("is not a JSON object, but ") + index.type_name());
        return false;
    }
    return true;
}

}  // namespace

bool readExecutionsInfo(const std::string& directory, ReplayResponse& response) {
    const std::string path = directory + executionsIndexName;
    struct stat info;
    // Any failure of stat counts as a missing index, and the response stays as it came in.
    if (::stat(path.c_str(), &info) != 0) return response.success;
    if (!S_ISREG(info.st_mode)) {
        fail(response, path, "is not a regular file");
        return false;
    }

    nlohmann::json index;
    if (!parseIndex(path, index, response)) return false;

    // Gathered apart, so response.execs keeps its contents when the index as a whole cannot be
    // used.
    std::vector<ReplayExecution> executions;
    std::string firstProblem;
    size_t problems = 0;
    for (const auto& member : index.items()) {
        if (member.key().compare(0, executionPrefix.size(), executionPrefix) != 0) continue;
        try {
            executions.push_back(member.value().get<ReplayExecution>());
        } catch (const nlohmann::json::exception& error) {
            // Only the first problem is described; later ones are just counted.
            if (problems++ == 0)
                firstProblem =
                    "member \"" + member.key() + "\": " + withoutLibraryPrefix(error.what());
        }
    }
    // Replaces what execs held, even with an empty list when no member matched.
    response.execs = std::move(executions);
    if (problems > 0) {
        // Three problems give the first one's text followed by " (and 2 more)".
        std::string more = problems > 1 ? " (and " + std::to_string(problems - 1) + " more)" : "";
        fail(response, path, firstProblem + more);
    }
    return response.success;
}

}  // namespace orvreplay
