#include "package/ReplayInfo.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <nlohmann/json.hpp>

#include "common/Utf8Text.h"
#include "package/ExecutionsIndex.h"
#include "package/PackageDecryption.h"
#include "package/ReplayResponse.h"
#include "package/WorkDirectory.h"
#include "package/ZipUtil.h"

namespace orvreplay {
namespace {

const char* const workDirBaseName = "OrvReplayWorkDir";

// Every text in the report is valid UTF-8 already; replace keeps dump()
// from throwing should one ever slip through.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The report as its JSON object writes it ("execs" comes first of its
// sorted keys), the executions written one at a time: an index of many
// executions never stands whole as a JSON document.
std::string reportText(const ReplayResponse& response) {
    ReplayResponse rest;
    rest.success = response.success;
    rest.message = response.message;
    rest.tmpDir = response.tmpDir;
    rest.id = response.id;
    const std::string others = compact(nlohmann::json(rest));
    const std::string emptyExecutions = "{\"execs\":[]";
    if (others.rfind(emptyExecutions, 0) != 0) return compact(nlohmann::json(response));
    std::string text = "{\"execs\":[";
    for (std::size_t i = 0; i < response.execs.size(); ++i) {
        if (i > 0) text += ',';
        text += compact(nlohmann::json(response.execs[i]));
    }
    text += ']';
    text.append(others, emptyExecutions.size(), std::string::npos);
    return text;
}

// The message may quote a path with arbitrary bytes, so it is made valid UTF-8 first. id and
// tmpDir stay empty here, even when a work directory had already been made.
std::string failureReport(const std::string& message) {
    ReplayResponse response;
    response.success = false;
    response.message = textutil::toValidUtf8(message);
    return reportText(response);
}

// Makes <temp>/OrvReplayWorkDir/<uuid>/ and copies the package into it.
// Returns an empty string and sets uuid and directory on success, otherwise
// the problem.
std::string prepareWorkDirectory(const std::string& packagePath, std::string& uuid,
                                 std::string& directory) {
    namespace fs = boost::filesystem;
    const fs::path packageName = fs::path(packagePath).filename();
    // A path that ends in a slash names a directory, for which filename() yields "." or nothing.
    if (packagePath.empty() || packageName.empty() || packageName == "." || packageName == "..")
        return "the package path \"" + packagePath + "\" names no file";
    // Checked before anything is created, so a missing package leaves no work directory behind.
    std::string problem = checkReadableFile(packagePath);
    if (!problem.empty()) return problem;
    boost::system::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return "no usable temporary directory: " + ec.message();

    const fs::path base = temp / workDirBaseName;
    problem = preparePrivateBaseDirectory(base.string());
    if (!problem.empty()) return problem;
    uuid = make_uuid();
    const fs::path work = base / uuid;
    problem = createPrivateDirectory(work.string());
    if (!problem.empty()) return problem;
    // The trailing slash is required: file names are appended to this string directly, here and in
    // zip_util::decompress().
    directory = work.string() + "/";
    return copyFilePrivately(packagePath, directory + packageName.string());
}

// Removes what an unpacking wrote besides the package copy. A fresh work
// directory holds no folders, so every name written is a plain name in it.
void removeUnpacked(const std::string& directory, const zip_util::ExtractionBudget& budget,
                    const std::string& copyName) {
    for (const std::string& name : budget.claimed()) {
        if (name != copyName && name.find('/') == std::string::npos)
            ::unlink((directory + name).c_str());
    }
}

// Extracts the package copy, recovers its recording within the limit for
// the package's size and reads the index of a package whose own entries
// are all there (the user then sees what it holds, its recording or not).
// Returns an empty string, or the fault. A package refused for its size
// leaves only its copy behind, so that opening a bomb again and again does
// not fill the disk a limit at a time.
std::string unpack(const std::string& packageCopy, const std::string& directory,
                   ReplayResponse& response) {
    struct stat info;
    if (::stat(packageCopy.c_str(), &info) != 0)
        return std::string("its copy cannot be read: ") + std::strerror(errno);
    const auto packageSize = static_cast<std::uint64_t>(info.st_size);
    std::uint64_t limit = 0;
    std::string problem = zip_util::extractionLimit(packageSize, limit);
    if (!problem.empty()) return problem;
    zip_util::ExtractionBudget budget(limit);
    // The copy is part of what the package writes, and its name is taken.
    const std::string copyName = boost::filesystem::path(packageCopy).filename().string();
    budget.claim(copyName);
    budget.reserve(databaseArchiveName);
    budget.reserve(recordingName);
    if (!budget.record(packageSize))
        return "its " + std::to_string(packageSize) + " bytes pass the limit of " +
               std::to_string(limit) + " bytes (" + zip_util::extractLimitVariable + ")";
    problem = zip_util::extractArchive(packageCopy, directory, budget).problem;
    if (problem.empty()) {
        problem = recoverDatabase(directory, budget);
        readExecutionsInfo(directory, response);
    }
    if (budget.exhausted()) removeUnpacked(directory, budget, copyName);
    return problem;
}

void failUnpacking(ReplayResponse& response, const std::string& packagePath,
                   const std::string& problem) {
    std::string message = "the package \"" + packagePath + "\" cannot be unpacked: " + problem;
    if (!response.success) message += "; " + response.message;
    response.success = false;
    response.message = textutil::toValidUtf8(message);
}

}  // namespace

std::string getReplayInfo(std::string packagePath) {
    try {
        std::string uuid;
        std::string directory;
        std::string problem = prepareWorkDirectory(packagePath, uuid, directory);
        if (!problem.empty()) return failureReport(problem);

        ReplayResponse response;
        response.id = uuid;
        response.tmpDir = textutil::toValidUtf8(directory);
        const std::string packageCopy =
            directory + boost::filesystem::path(packagePath).filename().string();
        problem = unpack(packageCopy, directory, response);
        if (!problem.empty()) failUnpacking(response, packagePath, problem);
        return reportText(response);
    } catch (const std::exception& error) {
        return failureReport(std::string("replay-info failed: ") + error.what());
    } catch (...) {
        return failureReport("replay-info failed with an unknown error");
    }
}

}  // namespace orvreplay
