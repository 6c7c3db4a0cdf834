#pragma once
// Sums up one execution's moments, given one at a time in the order of the
// run, into its Overview: the sources (by recorded name) and how often each
// line ran, the functions (a name within a source) with their self and
// total moments, calls and first and last time, and the chart's columns.
// Memory grows with the program (its sources, functions, lines and the
// deepest stack), not with the run.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "overview/CallStackWalk.h"
#include "overview/ChartSlices.h"
#include "overview/KeptStamp.h"
#include "overview/Overview.h"
#include "replay/timeline/Timeline.h"

namespace qxoverview {

class OverviewBuilder {
  public:
    // momentCount: how many moments will be added (the chart's slices are
    // cut from it).
    OverviewBuilder(std::string executionId, std::int64_t momentCount);
    OverviewBuilder(const OverviewBuilder&) = delete;
    OverviewBuilder& operator=(const OverviewBuilder&) = delete;

    void addMoment(std::string_view source, std::string_view compileDate, std::string_view function,
                   int line, int stackLevel, const orvreplay::Timestamp& stamp);
    void setVariableChanges(std::int64_t count) { variableChanges = count; }

    // The overview, ordered (sources busiest first, functions by self and
    // total moments); the builder is spent.
    Overview finish();

  private:
    struct SourceEntry {
        std::string name;
        std::string compileDate;
    };
    struct FunctionEntry {
        std::string name;
        std::uint32_t source = 0;
        std::int64_t self = 0;
        KeptStamp first;
        KeptStamp last;
    };
    std::uint32_t sourceIndex(std::string_view name, std::string_view compileDate);
    std::uint32_t functionIndex(std::uint32_t source, std::string_view name);
    void endTopRun();
    std::vector<SourceFigures> orderedSources(std::vector<std::uint32_t>& rankOf) const;
    std::vector<FunctionFigures> orderedFunctions(const std::vector<std::uint32_t>& sourceRank,
                                                  std::vector<std::uint32_t>& rankOf) const;

    std::string executionId;
    std::int64_t moments = 0;
    std::int64_t deepest = 0;
    std::int64_t variableChanges = 0;
    KeptStamp firstStamp;
    KeptStamp lastStamp;

    std::vector<SourceEntry> sources;
    std::unordered_map<std::string, std::uint32_t> sourceIds;
    std::vector<FunctionEntry> functions;
    // (source index, function name) -> function index
    std::unordered_map<std::string, std::uint32_t> functionIds;
    std::string functionKey;  // reused for look-ups
    // The row before, whose source and function most rows repeat.
    std::string lastSourceName;
    std::string lastFunctionName;
    std::uint32_t lastSource = 0;
    std::uint32_t lastFunction = 0;
    bool haveLast = false;
    // The function on top since the moment before, whose last time is
    // written when another takes its place.
    bool inTopRun = false;
    std::uint32_t topFunction = 0;

    // (source index << 32 | line) -> moments
    std::unordered_map<std::uint64_t, std::int64_t> lineMoments;

    ChartSlices chart;
    CallStackWalk stack;
};

}  // namespace qxoverview
