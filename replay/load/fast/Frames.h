#pragma once
// SOURCE and STACK_FRAME, read once and joined in memory: the (source,
// function) names each STACKFRAMEID value leads to, in the rowid order of
// frame, then source, as the timeline statement joins them.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "replay/load/fast/LoadIndex.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/MomentRows.h"
#include "replay/timeline/Timeline.h"

namespace orvreplay::fastload {

class Frames {
  public:
    // Throws UnhandledShape on what the fast loader does not reproduce.
    explicit Frames(sqlite3* database);

    // Whether a STACKFRAMEID value joins any frame and source.
    bool joins(JoinKey frame) const {
        bool found = false;
        forEach(frame, [&](std::uint32_t, std::uint32_t) { found = true; });
        return found;
    }

    // Visits the (frame row, source row) pairs a STACKFRAMEID value joins.
    template <typename Visit>
    void forEach(JoinKey frame, Visit&& visit) const {
        if (frame.kind == JoinKey::Other && frameIds.hasOtherKeys()) {
            throw UnhandledShape(
                "STACK_MOMENT.STACKFRAMEID and STACK_FRAME.ID both hold non-integer values");
        }
        if (frame.kind != JoinKey::Integer) return;
        frameIds.forEach(frame.value, [&](std::uint32_t row) {
            const JoinKey source = frameSources[row];
            if (source.kind != JoinKey::Integer) return;
            sourceIds.forEach(source.value,
                              [&](std::uint32_t sourceRow) { visit(row, sourceRow); });
        });
    }

    std::size_t frameCount() const { return functionNames.size(); }
    std::string_view functionName(std::uint32_t row) const { return functionNames[row]; }
    std::string_view sourceName(std::uint32_t row) const { return sourceNames[row]; }

  private:
    void readSources(sqlite3* database);
    void readFrames(sqlite3* database);

    std::vector<std::string> sourceNames;
    RowsByKey sourceIds;
    std::vector<std::string> functionNames;
    std::vector<JoinKey> frameSources;
    RowsByKey frameIds;
};

// Adds the moments of a moment row to the builder, one per frame and source
// row it joins. The builder's frame of each STACK_FRAME row that joins one
// source row (the common case) is looked up once.
class MomentWriter {
  public:
    MomentWriter(const Frames& frames, TimelineBuilder& builder)
        : frames(frames), builder(builder), frameIds(frames.frameCount(), kNoRow) {}

    void add(JoinKey frame, const MomentFields& fields, const Timestamp& stamp);

  private:
    static constexpr std::uint32_t kSeveralSources = kNoRow - 1;
    std::uint32_t frameOf(std::uint32_t row, std::uint32_t sourceRow);

    const Frames& frames;
    TimelineBuilder& builder;
    std::vector<std::uint32_t> frameIds;  // the builder's frame of each frame row, once known
};

}  // namespace orvreplay::fastload
