// Recording databases with hostile contents (see HostileRecording.h), built
// in memory for each input, loaded and put through one lane of checks,
// picked by a hash of the bytes so that a finding replays the same way:
//   loads:   the emulator's own load (the fast loader, or the reference
//            statements for a shape it does not take), whose timeline must
//            equal the statements' whenever the fast loader takes the
//            recording (and, on one input in four, the fast load of the
//            same recording written to a file, read from its pages), and
//            the timeline reports, whose text must always parse as JSON;
//   walk:    the replay engine walked by commands and stops inspected as an
//            editor would see them (see ReplayWalk.h);
//   roads:   the engine's promise that the state at a moment does not depend
//            on the road to it (see StateEquivalence.h).
// The walk and the roads run on the statements' timeline, which the loads
// lane holds the fast loader to. Each lane runs on a third of the inputs.
// QX_FUZZ_EVERY_LANE=1 runs all three lanes on every input, on the
// emulator's own load (a corpus checked again whole).

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz/support/Choices.h"
#include "fuzz/support/FuzzProcess.h"
#include "fuzz/support/HostileRecording.h"
#include "fuzz/support/MemoryDatabase.h"
#include "fuzz/support/ReplayWalk.h"
#include "fuzz/support/SqliteMemory.h"
#include "fuzz/support/StateEquivalence.h"
#include "fuzz/support/TimelineEquality.h"
#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "tests/replay/timeline/TimelineDump.h"

namespace {

// Names the generator records (see HostileRecording.cpp) and some it never
// does, as a watch or a hover would name them.
const std::vector<std::string> kWatched = {"nTotal", "E1",     "E2",      "MAIN", "LOCAL", "Array",
                                           "::X",    "SELF:A", "O'Brien", "",     "1",     "42"};

// The whole report, and the timeline of one source id (an unknown one at
// times): each statement compiled costs more than most inputs' rows.
void checkReports(orvreplay::ReplayHalvornEmulator& emulator, qxfuzz::Choices& choices) {
    const std::string report = emulator.getSourcesWithTimeline();
    qxfuzz::require(nlohmann::json::accept(report), "the sources report is not JSON");
    const std::string moments = emulator.getTimeline(choices.below(4) - 1);
    qxfuzz::require(nlohmann::json::accept("[" + moments + "]"), "a source timeline is not JSON");
}

// Execution ids bound as text: the generated TIMELINE rows hold 1 and texts.
const char* const kExecutionIds[] = {"1", "1.0"};

// The distinct TIMELINESTARTIDs of the recording, as the loaders read them,
// by a statement prepared once on the connection that holds the database.
std::vector<int> recordedSteps(qxfuzz::MemoryDatabase& database) {
    sqlite3_stmt* const statement =
        database.statement("SELECT TIMELINESTARTID FROM VARIABLEMOMENTENTITY");
    std::vector<int> steps;
    while (sqlite3_step(statement) == SQLITE_ROW) steps.push_back(sqlite3_column_int(statement, 0));
    sqlite3_reset(statement);
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

// The emulator's own load, when the fast loader took the recording, against
// the reference statements on the same database: compared field by field,
// and on one input in 64 also by their text dumps, which must agree with
// that comparison (and tell where two loads part).
void compareLoads(const orvreplay::ReplayHalvornEmulator& emulator,
                  qxfuzz::MemoryDatabase& database, orvreplay::ReferenceStatements& reference,
                  qxfuzz::Choices& choices) {
    if (emulator.loadPath() != orvreplay::LoadPath::Fast) return;
    const std::vector<int> steps = recordedSteps(database);
    const auto statements = reference.load(emulator.getExecutionId());
    const bool same = qxfuzz::sameTimelines(*statements, emulator.getTimelineData(), steps);
    if (same && !choices.oneIn(64)) return;
    const std::string difference =
        replaytest::firstDifference(replaytest::dumpTimeline(*statements, steps),
                                    replaytest::dumpTimeline(emulator.getTimelineData(), steps));
    qxfuzz::require(same == difference.empty(),
                    "the field comparison of two timelines disagrees with their dumps");
    if (!same) std::fprintf(stderr, "%s\n", difference.c_str());
    qxfuzz::require(same, "the fast load differs from the statements");
}

// The same recording as a file, which the fast loader reads from its pages
// (an in-memory database it reads by SQLite alone), on one input of the
// loads lane in four: held to the statements as the emulator's load is.
void compareFileLoad(qxfuzz::MemoryDatabase& database, orvreplay::ReferenceStatements& reference,
                     const std::string& executionId, qxfuzz::Choices& choices) {
    if (!choices.oneIn(4)) return;
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(database.connection(), "main", &size, 0);
    if (bytes == nullptr) return;
    static const std::string path = qxfuzz::freshDirectory("file-load") + "/recording.rpl";
    qxfuzz::writeFile(path, bytes, static_cast<std::size_t>(size));
    sqlite3_free(bytes);
    const orvreplay::RecordingLoad load =
        orvreplay::loadRecording(path, executionId, database.connection());
    if (load.path != orvreplay::LoadPath::Fast) return;
    const std::vector<int> steps = recordedSteps(database);
    const auto statements = reference.load(executionId);
    const bool same = qxfuzz::sameTimelines(*statements, *load.timeline, steps);
    if (!same) {
        std::fprintf(stderr, "%s\n",
                     replaytest::firstDifference(replaytest::dumpTimeline(*statements, steps),
                                                 replaytest::dumpTimeline(*load.timeline, steps))
                         .c_str());
    }
    qxfuzz::require(same, "the fast load of the recording's file differs from the statements");
}

// The recording's rows rendered as the script QX_FUZZ_PRINT_SQL prints must
// rebuild the database the bound rows built: checked whenever the script is
// printed, and on one input in 256 (by its bytes) so that fuzzing keeps the
// rendering honest: each check compiles every statement of the script.
void checkScript(const std::uint8_t* data, std::size_t size, qxfuzz::MemoryDatabase& built,
                 bool print) {
    const bool sampled = (qxfuzz::Choices(data, size).next() >> 56) == 0;
    if (!print && !sampled) return;
    static qxfuzz::MemoryDatabase scripted("qxfuzz-recording-script", qxfuzz::recordingTablesSql());
    const std::vector<std::string> statements = qxfuzz::hostileRecordingStatements(data, size);
    if (print) {
        for (const std::string& statement : statements)
            std::fprintf(stderr, "%s\n", statement.c_str());
    }
    scripted.clear();
    scripted.run(statements);
    qxfuzz::require(qxfuzz::dumpRecordingTables(scripted.connection()) ==
                        qxfuzz::dumpRecordingTables(built.connection()),
                    "the printed script builds another database than the bound rows");
}

// The walk and the roads take the timeline of the reference statements:
// on recordings this small the fast loader takes three times as long, and
// the loads lane holds it to the same timeline.
void adoptStatementsLoad(orvreplay::ReplayHalvornEmulator& emulator,
                         orvreplay::ReferenceStatements& reference) {
    orvreplay::RecordingLoad load;
    load.timeline = reference.load(emulator.getExecutionId());
    qxfuzz::require(emulator.adoptLoad(load), "the emulator did not take the statements' load");
}

// The lanes of checks an input runs beside the load (see the top of this
// file): one, or all three with QX_FUZZ_EVERY_LANE set.
struct Lanes {
    bool loads;
    bool walk;
    bool roads;
};

// Picked by bits of the first number drawn from the bytes that neither
// checkScript's sample (the top eight) nor the name of the execution (the
// lowest two) reads.
Lanes lanesOf(const std::uint8_t* data, std::size_t size, bool everyLane) {
    if (everyLane) return {true, true, true};
    const auto lane = (qxfuzz::Choices(data, size).next() >> 32 & 0xffff) % 3;
    return {lane == 0, lane == 1, lane == 2};
}

// The time-travel lanes over a loaded timeline: a checkpoint store, the
// state on every road to sampled moments, the walk with travel enabled on
// the emulator that holds the timeline (none is needed for the roads).
void checkTravel(const std::shared_ptr<const orvreplay::Timeline>& timeline,
                 orvreplay::ReplayHalvornEmulator* walked, const Lanes& lanes,
                 qxfuzz::Choices& choices) {
    const auto checkpoints = qxfuzz::buildCheckpoints(timeline, choices);
    if (lanes.roads) qxfuzz::requireSameStateOnEveryRoad(timeline, checkpoints, kWatched, choices);
    if (lanes.walk) {
        walked->enableTravel(checkpoints);
        qxfuzz::walkReplay(*walked, kWatched, choices);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qxfuzz::quietProcess();
    // Every connection of this target is used by one thread at a time (the
    // fast loader's threads, for recordings far larger than an input makes,
    // open one each): SQLite's lock around every call on a connection (a
    // few percent of an input's time) is not needed.
    qxfuzz::require(sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK,
                    "SQLite was used before its threading mode could be set");
    qxfuzz::useQuickSqliteMemory();
    qxfuzz::requireEmulatorOpensUris();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static qxfuzz::MemoryDatabase database("qxfuzz-recording", qxfuzz::recordingTablesSql());
    static qxfuzz::RecordingWriter writer(database.connection());
    // Compiled once: the database's schema never changes, its rows do at
    // every input.
    static orvreplay::ReferenceStatements reference(database.connection());
    // QX_FUZZ_PRINT_SQL set: each input's statements go to stderr, the
    // script a regression test of a finding starts from.
    static const bool printSql = std::getenv("QX_FUZZ_PRINT_SQL") != nullptr;
    static const bool everyLane = std::getenv("QX_FUZZ_EVERY_LANE") != nullptr;
    database.transaction([&] {
        database.clear();
        qxfuzz::hostileRecording(data, size, writer);
    });
    checkScript(data, size, database, printSql);
    const Lanes lanes = lanesOf(data, size, everyLane);
    qxfuzz::Choices choices(data, size);

    // One input in four names the execution as "1.0".
    const std::string executionId = kExecutionIds[choices.oneIn(4)];
    if (!lanes.loads && !lanes.walk) {
        // The roads compare states positioned on the timeline: an emulator
        // (and its connection) would only hold it.
        checkTravel(reference.load(executionId), nullptr, lanes, choices);
        return 0;
    }
    orvreplay::ReplayHalvornEmulator emulator(database.uri(), executionId);
    if (lanes.loads) {
        checkReports(emulator, choices);
        emulator.loadDbToMem();
    } else {
        adoptStatementsLoad(emulator, reference);
    }
    if (lanes.walk || lanes.roads)
        checkTravel(emulator.sharedTimeline(), &emulator, lanes, choices);
    if (lanes.loads) {
        compareLoads(emulator, database, reference, choices);
        compareFileLoad(database, reference, executionId, choices);
    }
    return 0;
}
