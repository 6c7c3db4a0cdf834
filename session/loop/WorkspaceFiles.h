#pragma once
// Resolves the source names a recording holds to files of the developer's
// workspace, and remembers every answer, found or not, for the life of the
// replay: each name costs at most one walk of the workspace.
//
// The replay thread asks when it decides where a stop can be shown and when
// it lists the frames of a stop; the request thread asks for the recording's
// sources. The cache is guarded by the mutex, which is held during a walk,
// so two threads never walk for the same name; neither thread holds the
// replay's state lock while it asks.

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace brisel::debug {

// The result of resolving a recorded source name to a file of the workspace.
class FileCache {
  public:
    FileCache() = default;
    FileCache(std::string fileName, std::string path)
        : fileName(std::move(fileName)), path(std::move(path)) {}

    bool found() const { return !fileName.empty(); }

    std::string fileName;  // last path component, extension included; empty when not found
    std::string path;      // full path of the file; empty when not found
};

class WorkspaceFiles {
  public:
    // folderList: folders separated by ";"; when not empty it is searched
    // folder by folder in place of workspace.
    WorkspaceFiles(std::string workspace, std::string folderList);

    // The workspace file of a recorded source name (letter case ignored).
    FileCache getFileInfo(const std::string& sourceName, bool useCache);
    FileCache getFileInfoSingle(const std::string& folder, const std::string& sourceName,
                                bool useCache);
    FileCache getFileInfoMulti(const std::string& sourceName, bool useCache);

    const std::string& workspace() const { return folder; }
    // What is searched, as given: the folder list when there is one, else
    // the workspace folder.
    const std::string& searched() const { return folderList.empty() ? folder : folderList; }

  private:
    const std::string folder;
    const std::string folderList;
    // Recursive: the multi-folder search asks the single-folder one.
    std::recursive_mutex mutex;
    std::unordered_map<std::string, FileCache> fileCache;  // under mutex
};

}  // namespace brisel::debug
