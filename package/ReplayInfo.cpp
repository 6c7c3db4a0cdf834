/*
 * Turns a package path into JSON text, working on a private copy so that the source file is only
 * read. Each step needs the one before: the work directory is made and filled, the copy is
 * unpacked there, the result is processed in place, and the executions are then read into a
 * ReplayResponse for serialising. Problems travel as non-empty strings and exceptions are caught
 * in the outer function; both end in a report whose success is false.
 */
#include "package/ReplayInfo.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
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

std::string reportText(const ReplayResponse& response) {
    // Every text in the report is valid UTF-8 already; replace keeps dump()
    // from throwing should one ever slip through.
    return nlohmann::json(response).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

}  // namespace

std::string getReplayInfo(std::string packagePath) {
    try {
        std::string uuid;
        std::string directory;
        std::string problem = prepareWorkDirectory(packagePath, uuid, directory);
        if (!problem.empty()) return failureReport(problem);

        ReplayResponse response;
        const std::string packageCopy =
            directory + boost::filesystem::path(packagePath).filename().string();
        if (!zip_util::unzip(packageCopy, directory)) return std::string();
        processfile(directory);
        response.id = uuid;
        response.tmpDir = textutil::toValidUtf8(directory);
        readExecutionsInfo(directory, response);
        return reportText(response);
    } catch (const std::exception& error) {
        return failureReport(std::string("replay-info failed: ") + error.what());
    } catch (...) {
        return failureReport("replay-info failed with an unknown error");
    }
}

}  // namespace orvreplay
