#pragma once
// The run overview: what one recorded execution did, at a glance, for a
// person rather than for the editor. This folder reads the execution's
// moments once, in the order the replay walks them, and sums them up
// without keeping them: the header figures, the call depth over the run in
// at most kChartColumns slices, the functions ranked by the moments spent in
// them, and how often each line of each source ran. It writes that as JSON
// or as one self-contained HTML page that draws it.
//
// How the pieces fit together
// ---------------------------
// OverviewReader    opens the recording read-only, counts the moments (the
//                   slices need the count first), then streams them into
// OverviewBuilder   the sums: sources, functions and lines, with
// CallStackWalk     the call stack at each moment (self and total moments,
//                   calls, depth) and
// ChartSlices       the chart's columns (depth bands, top function, times);
// OverviewJson      the result as JSON text, and
// OverviewPage      the page around that same JSON text;
// OverviewFile      writes either beside the target and renames it into place.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qxoverview {

// The chart never has more columns than this, however long the run.
constexpr std::int64_t kChartColumns = 1600;
// Stack levels drawn per column; a deeper stack counts in the column's
// depth but its upper levels are left out of the bands.
constexpr int kChartBandLevels = 256;
// A time stamp that is not an integer is shown as its text, cut to this many
// bytes (on a character boundary), so that no recorded value can swell the page.
constexpr std::size_t kTimeTextLimit = 64;

// A moment's time stamp as the overview shows it.
struct OverviewTime {
    bool recorded = false;  // false: the moment has no time stamp
    bool isMillis = false;  // an integer: milliseconds since the epoch
    std::int64_t millis = 0;
    std::string text;  // as the jump labels write it: UTC HH:MM:SS.mmm, or the stamp's text
};

struct OverviewSummary {
    std::string executionId;
    OverviewTime start;  // the first moment's time stamp
    OverviewTime end;    // the last moment's
    // end - start, only when both are milliseconds (and the difference fits).
    std::optional<std::int64_t> durationMillis;
    std::int64_t moments = 0;
    std::int64_t sources = 0;
    std::int64_t functions = 0;
    std::int64_t calls = 0;
    std::int64_t deepestStack = 0;     // the most frames on the stack at one moment
    std::int64_t variableChanges = 0;  // variable rows recorded at the execution's moments
};

// A source (by its recorded name) and how often each of its lines ran.
struct SourceFigures {
    std::string name;
    std::string compileDate;  // of the first row met with that name
    std::int64_t moments = 0;
    std::vector<std::pair<int, std::int64_t>> lines;  // (line, moments), ascending lines
};

// A function: its name within its source.
struct FunctionFigures {
    std::string name;
    std::uint32_t source = 0;  // index into Overview::sources
    std::int64_t self = 0;     // moments with the function on top of the stack
    std::int64_t total = 0;    // moments with it anywhere on the stack, once however often
    std::int64_t calls = 0;    // times a moment put it on the stack
    OverviewTime first;        // its first moment on top
    OverviewTime last;         // its last moment on top
};

// One slice of the run: consecutive moments drawn as one column.
struct ChartColumn {
    std::int64_t firstMoment = 0;  // index of its first moment, from 0
    std::int64_t moments = 0;
    std::int64_t depth = 0;  // the deepest stack among its moments
    // Stack level d (from the bottom) coloured by the source found there for
    // most of the column's moments that reach level d, as runs of levels
    // with the same source: (source index, levels), bottom first; at most
    // kChartBandLevels levels in all.
    std::vector<std::pair<std::uint32_t, std::int64_t>> bands;
    std::uint32_t topFunction = 0;  // on top for most of its moments (index into functions)
    int firstLine = 0;              // the lines it ran on top within the column
    int lastLine = 0;
    OverviewTime from;  // the column's first moment's time stamp
    OverviewTime to;    // its last moment's
};

// Sources busiest first; functions by self moments, then total; columns
// in the order of the run.
struct Overview {
    OverviewSummary summary;
    std::vector<SourceFigures> sources;
    std::vector<FunctionFigures> functions;
    std::vector<ChartColumn> columns;
};

}  // namespace qxoverview
