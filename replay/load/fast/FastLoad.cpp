#include "replay/load/fast/FastLoad.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "replay/load/RecordedTexts.h"
#include "replay/load/fast/ChangeLoad.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/load/fast/ExecutionMoments.h"
#include "replay/load/fast/Frames.h"
#include "replay/load/fast/JoinedReads.h"
#include "replay/load/fast/LoadWorkers.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/MomentRows.h"
#include "replay/load/fast/PageFile.h"
#include "replay/load/fast/RecordClaims.h"
#include "replay/load/fast/RunScan.h"
#include "replay/load/fast/ValueRows.h"
#include "replay/load/fast/VariableRows.h"

namespace orvreplay::fastload {

namespace {

// Runs short enough that few rows wait between a run's scan and its turn to
// go into the timeline, long enough that each scan's set-up is little.
constexpr std::uint64_t kRunsPerThread = 8;
// The work in memory after the scans, against the scans' rowids: placing a
// row costs about a quarter of reading it.
constexpr std::uint64_t kRowidsPerPlacedRow = 4;

// The runs of a table for the plan.
std::vector<RowRange> runsOf(const RecordingSurvey& survey, ScannedTable table,
                             const LoadPlan& plan) {
    const RowRange& all = survey.of(table);
    const std::uint64_t most = std::uint64_t{plan.threads} * kRunsPerThread;
    const std::uint64_t wanted = plan.threads <= 1 ? 1 : all.span() / plan.leastRowsPerRun;
    return splitRange(all, std::clamp<std::uint64_t>(wanted, 1, most));
}

// The scan tasks of one list, the longest runs first.
struct ScanTask {
    std::uint64_t span;
    LoadWorkers::Task task;
};

void runLongestFirst(LoadWorkers& workers, std::vector<ScanTask> scans) {
    std::stable_sort(scans.begin(), scans.end(),
                     [](const ScanTask& a, const ScanTask& b) { return a.span > b.span; });
    std::vector<LoadWorkers::Task> tasks;
    tasks.reserve(scans.size());
    for (ScanTask& scan : scans) tasks.push_back(std::move(scan.task));
    workers.run(std::move(tasks));
}

// Adds a task per run of a table, each filling the result of its run.
template <typename Result, typename Read>
void addRuns(const std::vector<RowRange>& runs, std::vector<Result>& results,
             std::vector<ScanTask>& scans, Read read) {
    results.resize(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RowRange run = runs[i];
        Result* const result = &results[i];
        scans.push_back(ScanTask{run.span(), [read, run, result](const ThreadReader& reader) {
                                     read(reader, run, *result);
                                 }});
    }
}

// How each table is read, laid out once for the load.
struct Readings {
    TableReading timeline;
    TableReading variables;
    TableReading values;
    TableReading moments;
    TableReading entities;
};

Readings readingsOf(sqlite3* database, bool pages, SlowerRoads& slower) {
    Readings readings{timelineReading(database), variableReading(database), valueReading(database),
                      momentReading(database), entityReading(database)};
    if (!pages) return readings;
    for (const TableReading* reading : {&readings.timeline, &readings.variables, &readings.values,
                                        &readings.moments, &readings.entities}) {
        if (!reading->layout.usable) {
            slower.take(std::string(reading->table) +
                        " read by SQLite: " + reading->layout.unusableBecause);
        }
    }
    return readings;
}

// What the first list of tasks reads.
struct Independent {
    std::vector<StackMomentSet> executionRuns;
    std::vector<VariableRun> variableRuns;
    std::vector<ValueRun> valueRuns;
    std::optional<Frames> frames;
};

void readIndependent(LoadWorkers& workers, const std::string& executionId,
                     const RecordingSurvey& survey, const LoadPlan& plan, const Readings& readings,
                     SlowerRoads& slower, Independent& read) {
    std::vector<ScanTask> scans;
    const Readings* const how = &readings;
    SlowerRoads* const roads = &slower;
    addRuns(runsOf(survey, kTimelineTable, plan), read.executionRuns, scans,
            [executionId, how, roads](const ThreadReader& reader, const RowRange& run,
                                      StackMomentSet& moments) {
                readExecutionMoments(reader, how->timeline, executionId, run, moments, *roads);
            });
    addRuns(runsOf(survey, kVariableTable, plan), read.variableRuns, scans,
            [how, roads](const ThreadReader& reader, const RowRange& run, VariableRun& variables) {
                variables.read(reader, how->variables, run, *roads);
            });
    addRuns(runsOf(survey, kValueTable, plan), read.valueRuns, scans,
            [how, roads](const ThreadReader& reader, const RowRange& run, ValueRun& values) {
                values.read(reader, how->values, run, *roads);
            });
    std::optional<Frames>* const frames = &read.frames;
    scans.push_back(ScanTask{survey.of(kFrameTable).span(), [frames](const ThreadReader& reader) {
                                 frames->emplace(reader.database);
                             }});
    runLongestFirst(workers, std::move(scans));
}

StackMomentSet executionOf(std::vector<StackMomentSet>& runs) {
    StackMomentSet execution;
    for (StackMomentSet& run : runs) execution.absorb(run);
    runs.clear();
    execution.seal();
    return execution;
}

// The geometry of the recording's pages when they can be read directly.
std::optional<PageGeometry> pagesOf(const std::string& path, SlowerRoads& slower) {
    try {
        return readGeometry(path);
    } catch (const PageFault& fault) {
        slower.take(std::string("every table read by SQLite: ") + fault.what());
        return std::nullopt;
    }
}

// While one lives, the connection holds a read transaction: no other
// connection writes the file while its pages are read directly.
class ReadTransaction {
  public:
    explicit ReadTransaction(sqlite3* database) : database(database) {
        if (sqlite3_exec(database, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr,
                         nullptr) != SQLITE_OK) {
            throw UnhandledShape(std::string("the recording cannot be read: ") +
                                 sqlite3_errmsg(database));
        }
    }
    ~ReadTransaction() { sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    sqlite3* const database;
};

std::uint64_t placingUnits(const RecordingSurvey& survey, ScannedTable table) {
    return survey.of(table).span() / kRowidsPerPlacedRow;
}

// The units the meter expects: every rowid scanned, and the rows placed after.
std::uint64_t expectedUnits(const RecordingSurvey& survey) {
    std::uint64_t units = 0;
    for (const ScannedTable table :
         {kTimelineTable, kMomentTable, kVariableTable, kValueTable, kEntityTable})
        units += survey.of(table).span();
    return units + placingUnits(survey, kMomentTable) + placingUnits(survey, kEntityTable);
}

}  // namespace

FastLoad loadFast(sqlite3* database, const std::string& path, const std::string& executionId,
                  const RecordingSurvey& survey, const LoadPlan& plan, LoadMeter& meter) {
    meter.expect(expectedUnits(survey));
    const ReadTransaction reading(database);
    SlowerRoads slower;
    const std::optional<PageGeometry> pages = pagesOf(path, slower);
    const Readings readings = readingsOf(database, pages.has_value(), slower);
    LoadWorkers workers(path, plan.threads, database, &meter, pages);
    Independent independent;
    readIndependent(workers, executionId, survey, plan, readings, slower, independent);
    const StackMomentSet execution = executionOf(independent.executionRuns);
    TimelineBuilder builder;
    const Variables variables(independent.variableRuns);
    auto values = std::make_unique<Values>(independent.valueRuns, builder.changes().values());
    // The long texts are read back from the recording when asked for.
    if (values->deferredTexts() > 0)
        builder.changes().setTextSource(std::make_shared<RecordedTexts>(path));
    RecordClaims claims(variables.size());
    ChangeJoins joins{execution, variables, *values, claims};
    const JoinedTables tables{variables, claims, values->types()};
    builder.changes().reserve(execution.size(), 0);
    JoinedReads joined(
        JoinedSetting{runsOf(survey, kMomentTable, plan), runsOf(survey, kEntityTable, plan),
                      readings.moments, readings.entities, kRowidsPerPlacedRow},
        joins, tables, *independent.frames, builder, meter, slower);
    joined.read(workers);
    joined.finish(workers);
    // The texts no change names go, once every change is in; the value table
    // goes before the records come.
    const Values::Moved moved = values->dropUnnamedTexts();
    builder.changes().moveValues(moved);
    const TextPool types = values->takeTypes();
    values.reset();
    addRecords(JoinedTables{variables, claims, types}, builder.changes());

    FastLoad load;
    load.slowerRoads = slower.all();
    load.timeline = builder.finish();
    return load;
}

}  // namespace orvreplay::fastload
