/*
 * Holds each collection behind a shared pointer to const data: a setter builds a replacement and
 * swaps the pointer, a getter copies the pointer, and one mutex guards both. A reader therefore
 * works on its snapshot without the lock, and the old data lives until its last reader lets go.
 * Line breakpoints change one entry at a time, on a copy of the whole set.
 */
#include "replay/travel/BreakpointRegistry.h"

namespace orvreplay {

// Both pointers start at empty collections, so a snapshot taken before any request is empty rather
// than null.
BreakpointRegistry::BreakpointRegistry()
    : current(std::make_shared<const BreakpointSet>()),
      dataList(std::make_shared<const DataBreakpointList>()) {}

void BreakpointRegistry::setBreakpoints(const std::string& key, const std::string& fileName,
                                        const std::string& path,
                                        const std::vector<std::pair<int, std::string>>& lines) {
    std::vector<std::pair<int, brisel::debug::LineBreakpoint>> specs;
    for (const auto& [line, condition] : lines) {
        brisel::debug::LineBreakpoint breakpoint;
        breakpoint.condition = condition;
        specs.emplace_back(line, std::move(breakpoint));
    }
    setBreakpoints(key, fileName, path, specs);
}

void BreakpointRegistry::setBreakpoints(
    const std::string& key, const std::string& fileName, const std::string& path,
    const std::vector<std::pair<int, brisel::debug::LineBreakpoint>>& lines) {
    std::lock_guard<std::mutex> lock(mutex);
    // The copy is made under the lock as well: two writers copying the same set would otherwise
    // each publish without the other's change.
    auto next = std::make_shared<BreakpointSet>(*current);
    auto entry = next->find(key);
    if (entry == next->end()) {
        brisel::debug::QuenxSource source(fileName, key);
        source.path = path;
        entry = next->emplace(key, std::move(source)).first;
    }
    // Clearing first means that an empty list of lines leaves the entry in the set with no
    // breakpoints.
    entry->second.removeAllBreakPoints();
    for (const auto& [line, breakpoint] : lines) entry->second.addBreakPoint(line, breakpoint);
    current = std::move(next);
}

std::shared_ptr<const BreakpointSet> BreakpointRegistry::snapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return current;
}

void BreakpointRegistry::setDataBreakpoints(DataBreakpointList list) {
    // Built before locking, so that the lock covers only the pointer swap.
    auto next = std::make_shared<const DataBreakpointList>(std::move(list));
    std::lock_guard<std::mutex> lock(mutex);
    dataList = std::move(next);
}

std::shared_ptr<const DataBreakpointList> BreakpointRegistry::dataSnapshot() const {
    std::lock_guard<std::mutex> lock(mutex);
    return dataList;
}

brisel::debug::QuenxSource BreakpointRegistry::getSource(const std::string& key) const {
    const auto set = snapshot();
    const auto found = set->find(key);
    return found == set->end() ? brisel::debug::QuenxSource() : found->second;
}

}  // namespace orvreplay
