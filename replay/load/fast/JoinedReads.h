#pragma once
// STACK_MOMENT and VARIABLEMOMENTENTITY, which join the tables read before
// them, read in runs on every thread, each run put into the timeline as
// soon as it and every run before it are read (RunSequence.h): the common
// recording stores both in the order the timeline wants, and its runs are
// freed as they come instead of being held until the last is read. A run
// out of that order stops its table's stream; the runs taken already are
// then read again, and every run is placed in order once all are read
// (addMoments, addChanges).

#include <cstddef>
#include <string>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/ChangeLoad.h"
#include "replay/load/fast/ChangeRows.h"
#include "replay/load/fast/Frames.h"
#include "replay/load/fast/LoadWorkers.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/MomentRows.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/load/fast/RunScan.h"
#include "replay/load/fast/RunSequence.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// How the two tables are read and where their rows go.
struct JoinedSetting {
    std::vector<RowRange> momentRuns;
    std::vector<RowRange> changeRuns;
    const TableReading& moments;
    const TableReading& entities;
    std::uint64_t rowidsPerPlacedRow;  // the meter's units of the work after a scan
};

class JoinedReads {
  public:
    JoinedReads(JoinedSetting setting, ChangeJoins& joins, const JoinedTables& tables,
                const Frames& frames, TimelineBuilder& builder, LoadMeter& meter,
                SlowerRoads& slower);

    // Reads every run on the workers, streaming what keeps the order.
    void read(LoadWorkers& workers);
    // Once read: the runs a stream left are read again where needed and
    // placed in order; the slower roads taken are told to `slower`.
    void finish(LoadWorkers& workers);

  private:
    void readMoments(const ThreadReader& reader, std::size_t run);
    void readChanges(const ThreadReader& reader, std::size_t run);
    void takeMoments(std::size_t run);
    void takeChanges(std::size_t run);
    MeterPart partOf(const RowRange& run, std::uint64_t rows);
    // The meter's units for placing the runs a stream did not take.
    std::uint64_t placingLeft(const std::vector<RowRange>& runs, std::size_t taken) const;

    JoinedSetting setting;
    ChangeJoins& joins;
    const JoinedTables& tables;
    const Frames& frames;
    TimelineBuilder& builder;
    LoadMeter& meter;
    SlowerRoads& slower;
    // Each written by the thread that reads its run, then by the thread that
    // takes it, which the sequence orders after the reading.
    std::vector<DecodedMoments> moments;
    std::vector<ChangeRun> changes;
    // Used by one thread at a time: the one taking runs in line.
    RunSequence momentSequence;
    RunSequence changeSequence;
    MomentStream momentStream;
    ChangeStream changeStream;
    std::size_t momentsTaken = 0;
    std::size_t changesTaken = 0;
};

}  // namespace orvreplay::fastload
