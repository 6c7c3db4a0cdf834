/*
 * Keeps one source file's breakpoints in a hash map from line number to breakpoint, so a line
 * holds at most one, and hasBreakPoint gets its answer through breakpointAt.
 */
#include "replay/travel/QuenxSource.h"

#include <utility>

namespace brisel::debug {

QuenxSource::QuenxSource(std::string fileName, std::string name)
    : name(std::move(name)), fileName(std::move(fileName)) {}

void QuenxSource::addBreakPoint(int line, std::string condition) {
    LineBreakpoint breakpoint;
    breakpoint.condition = std::move(condition);
    addBreakPoint(line, std::move(breakpoint));
}

void QuenxSource::addBreakPoint(int line, LineBreakpoint breakpoint) {
    breakpoints[line] = std::move(breakpoint);
}

bool QuenxSource::hasBreakPoint(int line, std::string& condition) const {
    const LineBreakpoint* found = breakpointAt(line);
    if (found == nullptr) return false;
    condition = found->condition;
    return true;
}

const LineBreakpoint* QuenxSource::breakpointAt(int line) const {
    const auto found = breakpoints.find(line);
    // The pointer leads into the map, so it holds until that line's entry is erased or the map is
    // cleared.
    return found == breakpoints.end() ? nullptr : &found->second;
}

}  // namespace brisel::debug
