/*
 * Keeps one source's breakpoints in a map keyed by line, so a line holds at most one.
 */
#include "replay/QuenxSource.h"

#include <utility>

namespace brisel::debug {

QuenxSource::QuenxSource(std::string fileName, std::string name)
    : name(std::move(name)), fileName(std::move(fileName)) {}

void QuenxSource::addBreakPoint(int line, std::string condition) {
    breakpoints[line] = std::move(condition);
}

bool QuenxSource::hasBreakPoint(int line, std::string& condition) const {
    const auto found = breakpoints.find(line);
    // The line's presence decides, so a breakpoint with an empty condition still counts.
    if (found == breakpoints.end()) return false;
    condition = found->second;
    return true;
}

}  // namespace brisel::debug
