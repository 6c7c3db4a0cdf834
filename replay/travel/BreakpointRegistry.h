#pragma once
// The editor's breakpoints: one entry per source file, keyed by the
// upper-case stem of the file name, consulted live by every command. An
// entry keeps the file name and path it was first registered with; a later
// request for the same key replaces its lines.
//
// Written by the request thread, read by the replay thread: every change
// publishes a new immutable set under the mutex, and a command reads the set
// that stood when it started.

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "replay/travel/QuenxSource.h"

namespace orvreplay {

using BreakpointSet = std::unordered_map<std::string, brisel::debug::QuenxSource>;

// A data breakpoint (time travel): stops where a recorded variable changes.
struct DataBreakpoint {
    int variableId = 0;
    // The entry as the editor named it, which the stop's description starts with.
    std::string name;
    // Its id, condition and hit condition (no log message).
    brisel::debug::LineBreakpoint rule;
};
using DataBreakpointList = std::vector<DataBreakpoint>;

class BreakpointRegistry {
  public:
    BreakpointRegistry();

    void setBreakpoints(const std::string& key, const std::string& fileName,
                        const std::string& path,
                        const std::vector<std::pair<int, std::string>>& lines);
    void setBreakpoints(const std::string& key, const std::string& fileName,
                        const std::string& path,
                        const std::vector<std::pair<int, brisel::debug::LineBreakpoint>>& lines);
    std::shared_ptr<const BreakpointSet> snapshot() const;
    // The data breakpoints, replaced as a whole.
    void setDataBreakpoints(DataBreakpointList list);
    std::shared_ptr<const DataBreakpointList> dataSnapshot() const;
    // A copy of the entry under the key; empty when none.
    brisel::debug::QuenxSource getSource(const std::string& key) const;

  private:
    mutable std::mutex mutex;
    std::shared_ptr<const BreakpointSet> current;        // under mutex
    std::shared_ptr<const DataBreakpointList> dataList;  // under mutex
};

}  // namespace orvreplay
