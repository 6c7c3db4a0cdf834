#pragma once
// The moments of one execution in the order the timeline statement of
// ReferenceStatements.h returns them: by TIMELINEID, then by the rowids of
// the moment, frame and source rows joined. The execution's rows of
// STACK_MOMENT come decoded run by run (MomentRows.h) and are joined to
// their frames (Frames.h) here: in storage order when that is already the
// order (the common recording), else placed by TIMELINEID without comparing
// rows one with another.

#include <string>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/fast/Frames.h"
#include "replay/load/fast/MomentRows.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

// The moments of the runs added as the runs come, in rowid order (the
// common recording stores its moments in TIMELINEID order): a run is added
// while it keeps to that order, and emptied. The first run that breaks it
// stops the stream; the load then orders every run by addMoments.
class MomentStream {
  public:
    MomentStream(const Frames& frames, TimelineBuilder& builder)
        : frames(frames), writer(frames, builder) {}

    // Adds the next run in rowid order, each row a step of `part`; false,
    // adding nothing, once the stream is broken.
    bool add(DecodedMoments& run, MeterPart& part);
    bool broken() const { return stopped; }

  private:
    bool keepsOrder(const DecodedMoments& run);

    const Frames& frames;
    MomentWriter writer;
    bool any = false;
    SortValue previous;  // of the last joined row added, once any
    bool stopped = false;
};

// Adds the moments of `runs` (in rowid order) to the builder, emptying the
// runs as it goes; each row added is a step of `part`. When TIMELINEIDs that
// are not 32-bit integers had to be compared with each other (a slower road
// of the fast path), `compared` says so. Throws UnhandledShape on what the
// fast loader does not reproduce.
void addMoments(std::vector<DecodedMoments>& runs, const Frames& frames, TimelineBuilder& builder,
                MeterPart& part, std::string& compared);

}  // namespace orvreplay::fastload
