/*
 * Turns a stream of moments into the finished overview. Each moment's names become indices in the
 * order first met; the stack walk and the chart work on those indices and feed each other through
 * the builder. At the end the sources and functions are sorted, and the references to them in
 * functions and columns are renumbered to the sorted positions. The stamp of the moment before is
 * shared state: column ends and functions' last times are both read from it, so it is replaced
 * late in each step.
 */
#include "overview/OverviewBuilder.h"

#include <algorithm>
#include <numeric>

#include "common/Utf8Text.h"

namespace qxoverview {
namespace {

// Casting the line to unsigned first keeps a negative one from spreading sign bits over the source
// half: -1 fills just the low 32 bits, and orderedSources casts it back to -1.
std::uint64_t lineKey(std::uint32_t source, int line) {
    return (static_cast<std::uint64_t>(source) << 32) | static_cast<std::uint32_t>(line);
}

// The stack walk's vectors reach only to the highest function index it met; an index past their
// end counts as zero.
template <typename T>
T valueAt(const std::vector<T>& values, std::size_t index) {
    return index < values.size() ? values[index] : T();
}

}  // namespace

// The stack walk keeps a reference to the chart, so the chart is declared, and thus constructed,
// before it.
OverviewBuilder::OverviewBuilder(std::string executionId, std::int64_t momentCount)
    : executionId(std::move(executionId)), chart(momentCount), stack(chart) {}

std::uint32_t OverviewBuilder::sourceIndex(std::string_view name, std::string_view compileDate) {
    auto inserted =
        sourceIds.try_emplace(std::string(name), static_cast<std::uint32_t>(sources.size()));
    // Adding an entry just when the name is new keeps each stored index equal to its position in
    // sources. A later compile date for the same name is ignored.
    if (inserted.second) sources.push_back({std::string(name), std::string(compileDate)});
    return inserted.first->second;
}

std::uint32_t OverviewBuilder::functionIndex(std::uint32_t source, std::string_view name) {
    // The key is the index's raw bytes followed by the name. The index has a fixed width, so two
    // different pairs cannot give the same key, and equal names in two sources stay separate
    // functions.
    functionKey.assign(reinterpret_cast<const char*>(&source), sizeof source);
    functionKey.append(name);
    auto inserted =
        functionIds.try_emplace(functionKey, static_cast<std::uint32_t>(functions.size()));
    if (inserted.second) {
        FunctionEntry entry;
        entry.name = std::string(name);
        entry.source = source;
        functions.push_back(std::move(entry));
    }
    return inserted.first->second;
}

void OverviewBuilder::addMoment(std::string_view source, std::string_view compileDate,
                                std::string_view function, int line, int stackLevel,
                                const orvreplay::Timestamp& stamp) {
    const std::int64_t m = moments;
    // This comes before anything of moment m is counted, while lastStamp is still that of m - 1,
    // the column's last moment. The bands are settled first because closing clears their tallies.
    if (chart.columnEndsAt(m)) {
        stack.settleBands(m);
        chart.closeColumn(lastStamp);
    }
    // A row that repeats the names of the one before skips both map look-ups. The compile date is
    // not compared, as it has no part in a source's index.
    if (!haveLast || source != lastSourceName || function != lastFunctionName) {
        lastSource = sourceIndex(source, compileDate);
        lastFunction = functionIndex(lastSource, function);
        lastSourceName.assign(source);
        lastFunctionName.assign(function);
        haveLast = true;
    }
    const std::int64_t depth = stack.enter(m, lastFunction, lastSource, stackLevel);
    deepest = std::max(deepest, depth);

    FunctionEntry& entry = functions[lastFunction];
    if (entry.self++ == 0) entry.first.keep(stamp);
    // Another function takes over, so the previous one was last on top at m - 1. For A, A, B the
    // step at moment 2 gives A the stamp of moment 1.
    if (inTopRun && topFunction != lastFunction) functions[topFunction].last = lastStamp;
    inTopRun = true;
    topFunction = lastFunction;

    ++lineMoments[lineKey(lastSource, line)];
    chart.addMoment(m, lastFunction, line, depth, stamp);
    if (m == 0) firstStamp.keep(stamp);
    // Must follow the uses above, which need the stamp of the moment before.
    lastStamp.keep(stamp);
    ++moments;
}

std::vector<SourceFigures> OverviewBuilder::orderedSources(
    std::vector<std::uint32_t>& rankOf) const {
    std::vector<SourceFigures> figures(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        figures[i].name = textutil::toValidUtf8(sources[i].name);
        figures[i].compileDate = textutil::toValidUtf8(sources[i].compileDate);
    }
    // A source's moments are the sum over its lines; the key's upper half is its index and the
    // lower half the line.
    for (const auto& [key, count] : lineMoments) {
        SourceFigures& source = figures[static_cast<std::size_t>(key >> 32)];
        source.moments += count;
        source.lines.emplace_back(static_cast<int>(static_cast<std::uint32_t>(key)), count);
    }
    for (SourceFigures& source : figures) std::sort(source.lines.begin(), source.lines.end());

    std::vector<std::uint32_t> order(figures.size());
    std::iota(order.begin(), order.end(), 0u);
    // Indices are sorted rather than the figures, so that the old index is still known for rankOf.
    // Sources with 5 and 9 moments give the order 1, 0 and the ranks 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (figures[a].moments != figures[b].moments)
            return figures[a].moments > figures[b].moments;
        return figures[a].name < figures[b].name;
    });
    rankOf.assign(figures.size(), 0);
    std::vector<SourceFigures> ordered;
    ordered.reserve(figures.size());
    // Each index occurs once in order, so each entry is moved out once.
    for (std::uint32_t index : order) {
        rankOf[index] = static_cast<std::uint32_t>(ordered.size());
        ordered.push_back(std::move(figures[index]));
    }
    return ordered;
}

std::vector<FunctionFigures> OverviewBuilder::orderedFunctions(
    const std::vector<std::uint32_t>& sourceRank, std::vector<std::uint32_t>& rankOf) const {
    std::vector<FunctionFigures> figures(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const FunctionEntry& entry = functions[i];
        FunctionFigures& function = figures[i];
        function.name = textutil::toValidUtf8(entry.name);
        // Replaces the first-met index by the source's sorted position, so the sources must have
        // been ordered before.
        function.source = sourceRank[entry.source];
        function.self = entry.self;
        function.total = valueAt(stack.totals(), i);
        function.calls = valueAt(stack.calls(), i);
        function.first = entry.first.shown();
        function.last = entry.last.shown();
    }
    std::vector<std::uint32_t> order(figures.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const FunctionFigures& x = figures[a];
        const FunctionFigures& y = figures[b];
        if (x.self != y.self) return x.self > y.self;
        if (x.total != y.total) return x.total > y.total;
        if (x.source != y.source) return x.source < y.source;
        return x.name < y.name;
    });
    rankOf.assign(figures.size(), 0);
    std::vector<FunctionFigures> ordered;
    ordered.reserve(figures.size());
    for (std::uint32_t index : order) {
        rankOf[index] = static_cast<std::uint32_t>(ordered.size());
        ordered.push_back(std::move(figures[index]));
    }
    return ordered;
}

Overview OverviewBuilder::finish() {
    // No other function replaced the last one on top, so its last time is still to be written.
    if (inTopRun) functions[topFunction].last = lastStamp;
    // The frames still on the stack must give their moments to the chart before its last column
    // closes and drops the tallies.
    stack.finish(moments);
    chart.closeColumn(lastStamp);

    Overview overview;
    std::vector<std::uint32_t> sourceRank;
    std::vector<std::uint32_t> functionRank;
    overview.sources = orderedSources(sourceRank);
    overview.functions = orderedFunctions(sourceRank, functionRank);
    overview.columns = std::move(chart.columns());
    // The columns still carry first-met indices. Without any moment no column was opened, so the
    // empty rank tables are not read.
    for (ChartColumn& column : overview.columns) {
        for (auto& band : column.bands) band.first = sourceRank[band.first];
        column.topFunction = functionRank[column.topFunction];
    }

    OverviewSummary& summary = overview.summary;
    summary.executionId = textutil::toValidUtf8(executionId);
    summary.start = firstStamp.shown();
    summary.end = lastStamp.shown();
    summary.durationMillis = durationBetween(summary.start, summary.end);
    summary.moments = moments;
    summary.sources = static_cast<std::int64_t>(overview.sources.size());
    summary.functions = static_cast<std::int64_t>(overview.functions.size());
    for (const FunctionFigures& function : overview.functions) summary.calls += function.calls;
    summary.deepestStack = deepest;
    summary.variableChanges = variableChanges;
    return overview;
}

}  // namespace qxoverview
