// Resolution of recorded source names to files of the workspace, with the
// cache of answers, found or not.

#include "session/loop/WorkspaceFiles.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

namespace brisel::debug {

namespace fs = std::filesystem;

namespace {

// Equal length and equal byte by byte after upper-casing both.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// One directory being listed; the walk keeps one per level it has entered.
struct OpenDirectory {
    fs::directory_iterator next;
};

// Depth first, each directory's entries in the order the file system lists
// them, a directory entered when it is met. Links are never followed into,
// so link loops cannot trap the walk; a directory that cannot be opened or
// read further is passed over and the walk goes on with the rest. Nothing
// here throws.
FileCache findInFolder(const std::string& folder, const std::string& sourceName) {
    if (folder.empty() || sourceName.empty()) return FileCache();
    const auto options = fs::directory_options::skip_permission_denied;
    std::error_code error;
    std::vector<OpenDirectory> stack;
    stack.push_back({fs::directory_iterator(fs::path(folder), options, error)});
    if (error) return FileCache();
    while (!stack.empty()) {
        fs::directory_iterator& it = stack.back().next;
        if (it == fs::directory_iterator()) {
            stack.pop_back();
            continue;
        }
        const fs::directory_entry entry = *it;
        it.increment(error);
        if (error) it = fs::directory_iterator();  // the rest of it is unreadable
        error.clear();
        const bool isLink = entry.is_symlink(error);
        error.clear();
        const bool isDirectory = entry.is_directory(error);  // a link's target
        error.clear();
        if (isDirectory) {
            if (isLink) continue;
            fs::directory_iterator inner(entry.path(), options, error);
            if (!error) stack.push_back({std::move(inner)});
            error.clear();
            continue;
        }
        const std::string fileName = entry.path().filename().string();
        if (sameNameIgnoringCase(fileName, sourceName))
            return FileCache(fileName, entry.path().string());
    }
    return FileCache();
}

}  // namespace

WorkspaceFiles::WorkspaceFiles(std::string workspace, std::string folderList)
    : folder(std::move(workspace)), folderList(std::move(folderList)) {}

FileCache WorkspaceFiles::getFileInfo(const std::string& sourceName, bool useCache) {
    if (!folderList.empty()) return getFileInfoMulti(sourceName, useCache);
    return getFileInfoSingle(folder, sourceName, useCache);
}

FileCache WorkspaceFiles::getFileInfoSingle(const std::string& folder,
                                            const std::string& sourceName, bool useCache) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (useCache) {
        const auto cached = fileCache.find(sourceName);
        if (cached != fileCache.end()) return cached->second;
    }
    FileCache result = findInFolder(folder, sourceName);
    if (result.found() || useCache) fileCache[sourceName] = result;
    return result;
}

FileCache WorkspaceFiles::getFileInfoMulti(const std::string& sourceName, bool useCache) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (useCache) {
        const auto cached = fileCache.find(sourceName);
        if (cached != fileCache.end()) return cached->second;
    }
    FileCache result;
    size_t start = 0;
    while (start <= folderList.size()) {
        size_t end = folderList.find(';', start);
        if (end == std::string::npos) end = folderList.size();
        const std::string folder = folderList.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        result = getFileInfoSingle(folder, sourceName, false);
        if (result.found()) break;
    }
    if (useCache) fileCache[sourceName] = result;
    return result;
}

}  // namespace brisel::debug
