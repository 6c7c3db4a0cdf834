/*
 * Compares two timelines from the cheap checks to the costly ones and stops at the first mismatch.
 * Sizes and moments come first, then the cache's counts, the rows of each step, the line index,
 * and last the change index. Comparing the rows also collects the variable ids that the last check
 * needs, so that order matters. Names are compared by text, because the same name may have a
 * different id in each timeline.
 */
#include "fuzz/support/TimelineEquality.h"

#include <set>

namespace qxfuzz {
namespace {

using orvreplay::Moment;
using orvreplay::MomentSpan;
using orvreplay::NameId;
using orvreplay::Timeline;
using orvreplay::VariableCache;

bool sameSpans(MomentSpan a, MomentSpan b) {
    // Equal lengths are settled first, so the loop can index both spans with one counter.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool sameMoment(const Timeline& a, const Timeline& b, Moment m) {
    // The two name ids are each resolved by their own timeline; the other fields are plain values
    // and compare directly.
    if (a.text(a.sourceName(m)) != b.text(b.sourceName(m)) ||
        a.text(a.functionName(m)) != b.text(b.functionName(m)) || a.line(m) != b.line(m) ||
        a.stackLevel(m) != b.stackLevel(m) || a.timelineId(m) != b.timelineId(m) ||
        a.caller(m) != b.caller(m) || a.activationStart(m) != b.activationStart(m))
        return false;
    const orvreplay::Timestamp stampA = a.timestamp(m);
    const orvreplay::Timestamp stampB = b.timestamp(m);
    // The kind decides which field counts: two integer stamps are compared by millis, two others
    // by their text, and a mixed pair is never equal.
    if (stampA.isInteger != stampB.isInteger) return false;
    return stampA.isInteger ? stampA.millis == stampB.millis : stampA.text == stampB.text;
}

// The rows of one step, each field; the variables they name join `variables`.
bool sameRows(const VariableCache& a, const VariableCache& b, int step, std::set<int>& variables) {
    const VariableCache::Rows rowsA = a.rowsAt(step);
    const VariableCache::Rows rowsB = b.rowsAt(step);
    // With equal sizes, the second iterator can follow the first without an end check of its own.
    // Rows are paired by place, so the same rows in another order count as different.
    if (rowsA.size() != rowsB.size()) return false;
    auto itB = rowsB.begin();
    for (auto itA = rowsA.begin(); itA != rowsA.end(); ++itA, ++itB) {
        const orvreplay::stackFrameStructDb rowA = *itA;
        const orvreplay::stackFrameStructDb rowB = *itB;
        if (a.text(rowA.modifier) != b.text(rowB.modifier) ||
            a.text(rowA.name) != b.text(rowB.name) || a.text(rowA.type) != b.text(rowB.type) ||
            a.valueText(rowA) != b.valueText(rowB) || rowA.variableId != rowB.variableId ||
            rowA.parentId != rowB.parentId || rowA.treeLevel != rowB.treeLevel)
            return false;
        // Taking the id from one side is enough, since both rows were just found to have the same
        // one.
        variables.insert(rowA.variableId);
    }
    return true;
}

std::set<NameId> sourcesOf(const Timeline& timeline) {
    std::set<NameId> sources;
    for (Moment m = 0; m < timeline.size(); ++m) sources.insert(timeline.sourceName(m));
    return sources;
}

// The line index, source by source in the order of each timeline's name ids
// (as the dumps list them).
bool sameLineIndexes(const Timeline& a, const Timeline& b) {
    // Sources are paired by rank, not by id: ids 3 and 7 in one timeline meet 1 and 2 in the
    // other. The texts must then agree pair by pair, so sources numbered in another order make the
    // timelines unequal.
    const std::set<NameId> sourcesA = sourcesOf(a);
    const std::set<NameId> sourcesB = sourcesOf(b);
    if (sourcesA.size() != sourcesB.size()) return false;
    auto itB = sourcesB.begin();
    for (auto itA = sourcesA.begin(); itA != sourcesA.end(); ++itA, ++itB) {
        if (a.text(*itA) != b.text(*itB)) return false;
        const std::vector<int> lines = a.linesOf(*itA);
        // Once the line lists are equal, the one list serves to query both timelines.
        if (lines != b.linesOf(*itB)) return false;
        for (const int line : lines)
            if (!sameSpans(a.momentsAtLine(*itA, line), b.momentsAtLine(*itB, line))) return false;
    }
    return true;
}

}  // namespace

bool sameTimelines(const Timeline& expected, const Timeline& actual,
                   const std::vector<int>& steps) {
    // This must come first: the loop below reads both timelines at each moment of the expected
    // one.
    if (expected.size() != actual.size()) return false;
    for (Moment m = 0; m < expected.size(); ++m)
        if (!sameMoment(expected, actual, m)) return false;
    const VariableCache& cacheA = expected.changes();
    const VariableCache& cacheB = actual.changes();
    // Rows of a step that is neither asked for nor belongs to a moment are not compared below;
    // they show only through these counts.
    if (cacheA.rowCount() != cacheB.rowCount() || cacheA.groupCount() != cacheB.groupCount() ||
        cacheA.distinctTextCount() != cacheB.distinctTextCount())
        return false;
    // The moments are equal: so are their steps.
    std::set<int> allSteps(steps.begin(), steps.end());
    for (Moment m = 0; m < expected.size(); ++m) allSteps.insert(expected.timelineId(m));
    std::set<int> variables;
    for (const int step : allSteps)
        if (!sameRows(cacheA, cacheB, step, variables)) return false;
    if (!sameLineIndexes(expected, actual)) return false;
    // The set was filled while the rows were compared, so a variable that none of those rows names
    // is not checked here.
    for (const int variable : variables)
        if (!sameSpans(expected.changesOfVariable(variable), actual.changesOfVariable(variable)))
            return false;
    return true;
}

}  // namespace qxfuzz
