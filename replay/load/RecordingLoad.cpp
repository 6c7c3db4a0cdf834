#include "replay/load/RecordingLoad.h"

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

#include "replay/load/LoadFallbacks.h"
#include "replay/load/RecordingShape.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/FastLoad.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/LoadWorkers.h"
#include "replay/load/fast/ReadOnlyDatabase.h"

namespace orvreplay {

namespace {

// Below this many rowids to scan, the threads cost more than they save:
// opening the other connections, reading the schema again, starting the
// threads and joining their runs. Measured on the benchmark's recordings:
// at 10 thousand steps (78 thousand rows) the calling thread alone takes
// three quarters of the wall and CPU time of several threads; at 200
// thousand steps (1.5 million rows) it alone needs 0.44 s of CPU time where
// several threads finish in 0.23 s. The cost of the threads is fixed and
// their gain grows with the rows, which puts the even point near 30
// thousand steps (250 thousand rows).
constexpr std::uint64_t kMostRowsOnOneThread = 250000;
// A table is cut into runs of at least this many rowids when the size of
// the recording decides, so that each run's scan is long against its set-up.
constexpr std::uint64_t kLeastRowsPerRun = 32768;

fastload::LoadPlan planFor(LoadThreads threads, const fastload::RecordingSurvey& survey) {
    fastload::LoadPlan plan;
    switch (threads) {
        case LoadThreads::CallingOnly:
            plan.threads = 1;
            break;
        case LoadThreads::Several:
            plan.threads = std::max(2U, fastload::usableProcessors());
            plan.leastRowsPerRun = 1;
            break;
        case LoadThreads::BySize:
            plan.threads =
                survey.rowsToScan < kMostRowsOnOneThread ? 1 : fastload::usableProcessors();
            plan.leastRowsPerRun = kLeastRowsPerRun;
            break;
    }
    return plan;
}

fastload::FastLoad loadFast(const std::string& path, const std::string& executionId,
                            LoadThreads threads, LoadMeter& meter) {
    meter.stopIfCancelled();
    const LoadMeter::CountOnThisThread counting(&meter);
    fastload::ReadOnlyDatabase database(path);
    fastload::requireHandledShape(database.get());
    const fastload::RecordingSurvey survey = fastload::surveyRecording(database.get());
    return fastload::loadFast(database.get(), path, executionId, survey, planFor(threads, survey),
                              meter);
}

// While one lives, the statements on the connection report their progress
// to the meter and stop soon after the caller asks the load to stop: SQLite's
// progress handler counts their virtual machine's steps (about 40 for every
// row of STACK_MOMENT and VARIABLEMOMENTENTITY, whatever the recording's
// shape, so that those rows, counted first, are the work known in advance)
// and interrupts them.
class WatchStatements {
  public:
    WatchStatements(sqlite3* database, LoadMeter& meter, const std::atomic<bool>* cancelled)
        : database(database), meter(meter), cancelled(cancelled) {
        if (database == nullptr) return;
        meter.expect(kStepsPerRow * rowsOf(database));
        sqlite3_progress_handler(database, kStepsPerCall, &called, this);
    }
    ~WatchStatements() {
        if (database != nullptr) sqlite3_progress_handler(database, 0, nullptr, nullptr);
    }
    WatchStatements(const WatchStatements&) = delete;
    WatchStatements& operator=(const WatchStatements&) = delete;

  private:
    static constexpr int kStepsPerCall = 10000;
    static constexpr std::uint64_t kStepsPerRow = 40;

    // The rows of the two tables the statements join the others to; none
    // when they cannot be counted (the meter then waits for the end).
    static std::uint64_t rowsOf(sqlite3* database) {
        SqliteStatement count(database,
                              "SELECT (SELECT count(*) FROM STACK_MOMENT) + "
                              "(SELECT count(*) FROM VARIABLEMOMENTENTITY)");
        if (!count.nextRow()) return 0;
        return static_cast<std::uint64_t>(std::max<std::int64_t>(count.integer64(0), 0));
    }
    static int called(void* self) {
        auto& watch = *static_cast<WatchStatements*>(self);
        watch.meter.advance(kStepsPerCall);
        return watch.cancelled != nullptr && watch.cancelled->load() ? 1 : 0;
    }

    sqlite3* const database;
    LoadMeter& meter;
    const std::atomic<bool>* const cancelled;
};

std::shared_ptr<const Timeline> loadByStatements(sqlite3* statements,
                                                 const std::string& executionId, LoadMeter& meter,
                                                 const std::atomic<bool>* cancelled) {
    const WatchStatements watching(statements, meter, cancelled);
    return loadTimelineByStatements(statements, executionId);
}

// The memory of the load's threads and buffers, freed by now, back to the
// system: what stays resident is what the timeline keeps.
void giveBackFreedMemory() { malloc_trim(0); }

// Blocks from 128 KiB up mapped of their own, so that each goes back to the
// system when freed. malloc raises that bound to the size of every mapped
// block freed, and the load frees many of a few MiB (a run's rows, once
// placed): the blocks after them then came from the heap, where freed
// memory stays resident, and the load's peak held a third more than its
// timeline. Set once for the process: the loads are its large allocations.
void mapLargeBlocksOfTheirOwn() {
    static std::once_flag set;
    std::call_once(set, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
}

}  // namespace

RecordingLoad loadRecording(const std::string& databasePath, const std::string& executionId,
                            sqlite3* statements, const LoadProgress& progress, LoadThreads threads,
                            const std::atomic<bool>* cancelled) {
    mapLargeBlocksOfTheirOwn();
    LoadMeter meter(progress, cancelled);
    std::string reason;
    try {
        fastload::FastLoad fast = loadFast(databasePath, executionId, threads, meter);
        RecordingLoad load{std::move(fast.timeline), LoadPath::Fast, std::string(),
                           std::move(fast.slowerRoads)};
        for (const std::string& road : load.fallbacks) reportFallback(road);
        giveBackFreedMemory();
        meter.finish();
        return load;
    } catch (const LoadCancelled&) {
        giveBackFreedMemory();
        throw;
    } catch (const fastload::UnhandledShape& shape) {
        reason = shape.what();
    } catch (const std::exception& error) {
        reason = std::string("the fast load failed: ") + error.what();
    }
    giveBackFreedMemory();
    meter.stopIfCancelled();
    reason =
        "recording loaded by the reference statements, its shape is not handled by the "
        "fast loader: " +
        reason;
    reportFallback(reason);
    std::shared_ptr<const Timeline> timeline =
        loadByStatements(statements, executionId, meter, cancelled);
    // An interrupted statement reads as the end of its rows: the timeline is cut short.
    meter.stopIfCancelled();
    RecordingLoad load{std::move(timeline), LoadPath::Statements, reason, {reason}};
    giveBackFreedMemory();
    meter.finish();
    return load;
}

}  // namespace orvreplay
