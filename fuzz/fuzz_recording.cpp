// Recording databases with hostile contents (see HostileRecording.h), through
// the timeline report, whose text must always parse as JSON, through a walk
// of the replay engine that evaluates every moment as a stop would: stack,
// scopes, every container expanded, watch expressions evaluated; and through
// both recording loaders, whose timelines must be equal whenever the fast
// loader takes the recording.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/FuzzReplayHost.h"
#include "dap/JSONOutput.h"
#include "dap/JsonMapping.h"
#include "fuzz/support/HostileRecording.h"
#include "replay/RecordingLoad.h"
#include "replay/RecordingLoader.h"
#include "replay/ReplayDebugEventLoop.h"
#include "replay/ReplayHalvornEmulator.h"
#include "tests/replay/TimelineDump.h"

namespace {

// Bounds per input: moments walked and containers expanded.
constexpr int kMaxMoments = 100;
constexpr int kMaxExpansions = 200;

const char* const kWatchNames[] = {"nTotal", "E1", "aItems", "::X", "SELF:A", "O'Brien", "", "1"};

void checkReports(const std::string& path) {
    orvreplay::ReplayHalvornEmulator emulator(path, "1");
    const std::string report = emulator.getSourcesWithTimeline();
    qxfuzz::require(nlohmann::json::accept(report), "the sources report is not JSON");
    for (int sourceId : {-1, 0, 1, 2}) {
        const std::string moments = emulator.getTimeline(sourceId);
        qxfuzz::require(nlohmann::json::accept("[" + moments + "]"), "a source timeline is not JSON");
    }
}

// Expands every container registered since first, and those they register,
// within the budget.
void expandContainers(qxfuzz::FuzzReplayHost& host, int first, int& budget) {
    for (int handle = first; handle < host.variableHandles().peekNextHandle() && budget > 0; ++handle) {
        const auto container = host.variableHandles().get(handle);
        if (!container) continue;
        --budget;
        container->expand(host);
        for (const auto& variable : container->getVariables()) {
            const nlohmann::json listed = variable;
            qxfuzz::require(nlohmann::json::accept(vscode_debug::JSONOutput::serialize(listed)),
                            "a variable does not serialize");
        }
    }
}

void walkReplay(const std::string& path) {
    qxfuzz::FuzzReplayHost host;
    brisel::debug::ReplayDebugEventLoop loop(path, "1", &host);
    orvreplay::ReplayHalvornEmulator& emulator = loop.getEmulator();
    emulator.setBreakPoint("MAIN.QX", "main.qx", 1);
    emulator.loadDbToMem();
    emulator.stackMoment();
    int budget = kMaxExpansions;
    for (int moment = 0; moment < kMaxMoments && emulator.action(); ++moment) {
        const auto lock = loop.lockState();
        const int first = host.variableHandles().peekNextHandle();
        loop.evalLoop();
        loop.keepReportRegistrations();
        for (const auto& frame : loop.getTopFrames()) {
            const nlohmann::json listed = frame;
            qxfuzz::require(nlohmann::json::accept(vscode_debug::JSONOutput::serialize(listed)),
                            "a frame does not serialize");
        }
        for (const char* name : kWatchNames) {
            vscode_debug::EvaluateResponseBody body;
            loop.getWatchExpressionValue(body, name);
        }
        expandContainers(host, first, budget);
    }
}

// Execution ids bound as text: the generated TIMELINE rows hold 1 and texts.
const char* const kExecutionIds[] = {"1", "1.0"};

void compareLoads(const std::string& path) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return;
    }
    const std::vector<int> steps = replaytest::recordedSteps(database);
    for (const char* executionId : kExecutionIds) {
        const auto reference = orvreplay::loadTimelineByStatements(database, executionId);
        const orvreplay::RecordingLoad load = orvreplay::loadRecording(path, executionId, database);
        if (load.path != orvreplay::LoadPath::Fast) continue;
        qxfuzz::require(replaytest::dumpTimeline(*reference, steps) == replaytest::dumpTimeline(*load.timeline, steps),
                        "the fast load differs from the statements");
    }
    sqlite3_close(database);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = qxfuzz::freshDirectory("recording") + "/tmp.rpl";
    qxfuzz::buildRecording(path, qxfuzz::hostileRecordingStatements(data, size));
    checkReports(path);
    walkReplay(path);
    compareLoads(path);
    return 0;
}
