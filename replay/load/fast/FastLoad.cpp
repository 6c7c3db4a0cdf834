#include "replay/load/fast/FastLoad.h"

#include <algorithm>
#include <optional>

#include "replay/load/fast/ChangeLoad.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/load/fast/ExecutionMoments.h"
#include "replay/load/fast/Frames.h"
#include "replay/load/fast/LoadWorkers.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/MomentRows.h"
#include "replay/load/fast/RecordClaims.h"
#include "replay/load/fast/ValueRows.h"
#include "replay/load/fast/VariableRows.h"

namespace orvreplay::fastload {

namespace {

constexpr std::uint64_t kRunsPerThread = 4;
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
        scans.push_back(ScanTask{
            run.span(), [read, run, result](sqlite3* database) { read(database, run, *result); }});
    }
}

// What the first list of tasks reads.
struct Independent {
    std::vector<StackMomentSet> executionRuns;
    std::vector<VariableRun> variableRuns;
    std::vector<ValueRun> valueRuns;
    std::optional<Frames> frames;
};

void readIndependent(LoadWorkers& workers, const std::string& executionId,
                     const RecordingSurvey& survey, const LoadPlan& plan, Independent& read) {
    std::vector<ScanTask> scans;
    addRuns(runsOf(survey, kTimelineTable, plan), read.executionRuns, scans,
            [executionId](sqlite3* database, const RowRange& run, StackMomentSet& moments) {
                readExecutionMoments(database, executionId, run, moments);
            });
    addRuns(runsOf(survey, kVariableTable, plan), read.variableRuns, scans,
            [](sqlite3* database, const RowRange& run, VariableRun& variables) {
                variables.read(database, run);
            });
    addRuns(runsOf(survey, kValueTable, plan), read.valueRuns, scans,
            [](sqlite3* database, const RowRange& run, ValueRun& values) {
                values.read(database, run);
            });
    std::optional<Frames>* const frames = &read.frames;
    scans.push_back(ScanTask{survey.of(kFrameTable).span(),
                             [frames](sqlite3* database) { frames->emplace(database); }});
    runLongestFirst(workers, std::move(scans));
}

StackMomentSet executionOf(std::vector<StackMomentSet>& runs) {
    StackMomentSet execution;
    for (StackMomentSet& run : runs) execution.absorb(run);
    runs.clear();
    execution.seal();
    return execution;
}

// What the second list of tasks reads.
struct Joined {
    std::vector<DecodedMoments> momentRuns;
    std::vector<ChangeRun> changeRuns;
};

void readJoined(LoadWorkers& workers, const RecordingSurvey& survey, const LoadPlan& plan,
                ChangeJoins& joins, Joined& read) {
    std::vector<ScanTask> scans;
    const StackMomentSet* const execution = &joins.execution;
    addRuns(runsOf(survey, kMomentTable, plan), read.momentRuns, scans,
            [execution](sqlite3* database, const RowRange& run, DecodedMoments& moments) {
                moments.decode(database, *execution, run);
            });
    ChangeJoins* const changeJoins = &joins;
    addRuns(runsOf(survey, kEntityTable, plan), read.changeRuns, scans,
            [changeJoins](sqlite3* database, const RowRange& run, ChangeRun& changes) {
                changes.read(database, run, *changeJoins);
            });
    runLongestFirst(workers, std::move(scans));
}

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
    LoadWorkers workers(path, plan.threads, database, &meter);
    Independent independent;
    readIndependent(workers, executionId, survey, plan, independent);
    const StackMomentSet execution = executionOf(independent.executionRuns);
    TimelineBuilder builder;
    const Variables variables(independent.variableRuns);
    Values values(independent.valueRuns, builder.changes().values());
    RecordClaims claims(variables.size());
    ChangeJoins joins{execution, variables, values, claims};
    Joined joined;
    readJoined(workers, survey, plan, joins, joined);

    FastLoad load;
    std::string compared;
    std::size_t moments = 0;
    for (const DecodedMoments& run : joined.momentRuns) moments += run.size();
    std::size_t changes = 0;
    for (const ChangeRun& run : joined.changeRuns) changes += run.rows.size();
    builder.reserveMoments(moments);
    const Frames& frames = *independent.frames;
    workers.run({[&](sqlite3*) {
                     MeterPart part(&meter, placingUnits(survey, kMomentTable), moments);
                     addMoments(joined.momentRuns, frames, builder, part, compared);
                     builder.finishMoments();
                     part.close();
                 },
                 [&](sqlite3*) {
                     MeterPart part(&meter, placingUnits(survey, kEntityTable), changes);
                     addChanges(joined.changeRuns, joins, builder.changes(), part);
                     part.close();
                 }});
    if (!compared.empty()) load.slowerRoads.push_back(compared);
    load.timeline = builder.finish();
    return load;
}

}  // namespace orvreplay::fastload
