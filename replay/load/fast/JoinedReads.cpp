/*
 * Loads the two joined tables in parallel and puts their rows into the timeline builder. read()
 * must be called first and finish() after it: read() gives each run of both tables a worker task
 * that decodes it, then lets a sequence pass finished runs in table order to that table's stream.
 * The taken counters record how many leading runs each stream accepted. When a stream broke,
 * finish() uses its counter to tell which runs must be read again, then places all runs of that
 * table together.
 */
#include "replay/load/fast/JoinedReads.h"

#include <algorithm>

namespace orvreplay::fastload {

// The first initializer moves from the parameter, so the later ones take their sizes from
// this->setting, which is declared first and is therefore already built. Everything passed by
// reference is kept by reference and must outlive this object.
JoinedReads::JoinedReads(JoinedSetting setting, ChangeJoins& joins, const JoinedTables& tables,
                         const Frames& frames, TimelineBuilder& builder, LoadMeter& meter,
                         SlowerRoads& slower)
    : setting(std::move(setting)),
      joins(joins),
      tables(tables),
      frames(frames),
      builder(builder),
      meter(meter),
      slower(slower),
      moments(this->setting.momentRuns.size()),
      changes(this->setting.changeRuns.size()),
      momentSequence(this->setting.momentRuns.size()),
      changeSequence(this->setting.changeRuns.size()),
      momentStream(frames, builder),
      changeStream(tables, builder.changes()) {}

// Divides run by run, as partOf does, so that both count the same units: two spans of 10 at 4
// rowids a unit give 2 + 2 = 4, where dividing the sum would give 5.
std::uint64_t JoinedReads::placingLeft(const std::vector<RowRange>& runs, std::size_t taken) const {
    std::uint64_t units = 0;
    for (std::size_t run = taken; run < runs.size(); ++run)
        units += runs[run].span() / setting.rowidsPerPlacedRow;
    return units;
}

MeterPart JoinedReads::partOf(const RowRange& run, std::uint64_t rows) {
    return MeterPart(&meter, run.span() / setting.rowidsPerPlacedRow, rows);
}

void JoinedReads::readMoments(const ThreadReader& reader, std::size_t run) {
    moments[run].decode(reader, setting.moments, joins.execution, setting.momentRuns[run], slower);
}

void JoinedReads::readChanges(const ThreadReader& reader, std::size_t run) {
    changes[run].read(reader, setting.entities, setting.changeRuns[run], joins, slower);
}

void JoinedReads::takeMoments(std::size_t run) {
    MeterPart part = partOf(setting.momentRuns[run], moments[run].size());
    // Only a run the stream accepts is counted and has its part closed. The units of the others
    // are charged in finish() through placingLeft, which starts at momentsTaken.
    if (momentStream.add(moments[run], part)) {
        ++momentsTaken;
        part.close();
    }
}

void JoinedReads::takeChanges(std::size_t run) {
    MeterPart part = partOf(setting.changeRuns[run], changes[run].rows.size());
    if (changeStream.add(changes[run], part)) {
        ++changesTaken;
        part.close();
    }
}

void JoinedReads::read(LoadWorkers& workers) {
    struct Scan {
        double place;  // how far into its table the run lies
        LoadWorkers::Task task;
    };
    // The middle of the run as a fraction of its table, which makes tables cut into different
    // numbers of runs comparable: 2 runs lie at 0.25 and 0.75, 4 runs at 0.125, 0.375, 0.625 and
    // 0.875, so the sort interleaves them.
    const auto placeOf = [](std::size_t run, std::size_t runs) {
        return (static_cast<double>(run) + 0.5) / static_cast<double>(runs);
    };
    std::vector<Scan> scans;
    for (std::size_t run = 0; run < moments.size(); ++run) {
        scans.push_back(Scan{placeOf(run, moments.size()), [this, run](const ThreadReader& reader) {
                                 readMoments(reader, run);
                                 // The sequence passes the number of the run to take, which need
                                 // not be the run this task has just read: a run that was finished
                                 // early waits for those before it.
                                 momentSequence.finish(
                                     run, [this](std::size_t taken) { takeMoments(taken); });
                             }});
    }
    for (std::size_t run = 0; run < changes.size(); ++run) {
        scans.push_back(Scan{placeOf(run, changes.size()), [this, run](const ThreadReader& reader) {
                                 readChanges(reader, run);
                                 changeSequence.finish(
                                     run, [this](std::size_t taken) { takeChanges(taken); });
                             }});
    }
    // Both tables from their first runs on, side by side, so that the
    // streams take runs while the later ones are read.
    std::stable_sort(scans.begin(), scans.end(),
                     [](const Scan& a, const Scan& b) { return a.place < b.place; });
    std::vector<LoadWorkers::Task> tasks;
    for (Scan& scan : scans) tasks.push_back(std::move(scan.task));
    workers.run(std::move(tasks));
}

void JoinedReads::finish(LoadWorkers& workers) {
    std::vector<LoadWorkers::Task> rereads;
    // The runs a broken stream took are read again, then every run is placed.
    if (momentStream.broken()) {
        builder.restartMoments();
        for (std::size_t run = 0; run < momentsTaken; ++run) {
            // Decoding starts from an empty run, whatever the stream left in it. Runs from
            // momentsTaken on keep what read() decoded and are not read again.
            moments[run] = DecodedMoments();
            rereads.push_back(
                [this, run](const ThreadReader& reader) { readMoments(reader, run); });
        }
    }
    if (changeStream.broken()) {
        builder.changes().clearRows();
        for (std::size_t run = 0; run < changesTaken; ++run) {
            changes[run].clear();
            rereads.push_back(
                [this, run](const ThreadReader& reader) { readChanges(reader, run); });
        }
    }
    if (!rereads.empty()) workers.run(std::move(rereads));
    // Written by the moment task through a reference and looked at only after the workers have run
    // it, so it has to be declared out here.
    std::string compared;
    std::vector<LoadWorkers::Task> placing;
    if (momentStream.broken()) {
        placing.push_back([this, &compared](const ThreadReader&) {
            std::uint64_t rows = 0;
            for (const DecodedMoments& run : moments) rows += run.size();
            MeterPart part(&meter, placingLeft(setting.momentRuns, momentsTaken), rows);
            addMoments(moments, frames, builder, part, compared);
            part.close();
            // What the timeline holds now is given back before the load goes on.
            moments = std::vector<DecodedMoments>();
        });
    }
    if (changeStream.broken()) {
        placing.push_back([this](const ThreadReader&) {
            std::uint64_t rows = 0;
            for (const ChangeRun& run : changes) rows += run.rows.size();
            MeterPart part(&meter, placingLeft(setting.changeRuns, changesTaken), rows);
            addChanges(changes, tables, builder.changes(), part);
            part.close();
            changes = std::vector<ChangeRun>();
        });
    } else {
        changeStream.finish();
    }
    if (!placing.empty()) workers.run(std::move(placing));
    if (!compared.empty()) slower.take(compared);
}

}  // namespace orvreplay::fastload
