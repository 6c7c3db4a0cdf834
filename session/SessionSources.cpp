// loadedSources: the recorded sources of the execution, shown as the frames
// show them.

#include <string>

#include "session/ReplayDebugSession.h"

namespace brisel {
namespace debug {

using nlohmann::json;
namespace dap = vscode_debug;

namespace {

bool isInternalSource(const std::string& sourceName) {
    return sourceName.find('{') != std::string::npos;
}

// The workspace file when it holds the source; else the recorded name only,
// shown as such, with nothing for the editor to open.
dap::Source sourceOf(const std::string& recordedName, const FileCache& file) {
    dap::Source source;
    if (file.found()) {
        source.name = file.fileName;
        source.path = file.path;
        return source;
    }
    source.name = recordedName;
    source.presentationHint = "deemphasize";
    source.origin = "not in the workspace";
    return source;
}

}  // namespace

// Waits for the recording's load: the sources are those its moments ran in.
json ReplayDebugSession::loadedSources(const dap::Request& r) {
    if (!timeTravel) return travelOnly(r);
    const auto timeline = eventLoop->loadedTimeline();
    if (!timeline) return channel.failedResponse(r, "loadedSources: the recording is not loaded");
    dap::LoadedSourcesResponse response(r);
    for (const orvreplay::NameId id : timeline->sources()) {
        const std::string name(timeline->text(id));
        if (name.empty()) continue;
        // Internal sources are never looked for, as in the frames.
        const FileCache file =
            isInternalSource(name) ? FileCache() : files->getFileInfo(name, true);
        response.body.sources.push_back(sourceOf(name, file));
    }
    return response;
}

}  // namespace debug
}  // namespace brisel
