#pragma once
// The breakpoints of one source file, each line with what the editor asked
// of it: its condition, hit condition and log message, and the id the
// editor knows it by.

#include <string>
#include <unordered_map>

namespace brisel::debug {

struct LineBreakpoint {
    std::string condition;
    int id = 0;  // 0: none given
    std::string hitCondition;
    std::string logMessage;
};

class QuenxSource {
  public:
    QuenxSource() = default;
    QuenxSource(std::string fileName, std::string name);

    // Stores the breakpoint under the line, replacing an earlier one.
    void addBreakPoint(int line, std::string condition);
    void addBreakPoint(int line, LineBreakpoint breakpoint);
    // True when the line has a breakpoint; its condition is then copied into
    // condition, which is otherwise left as it was.
    bool hasBreakPoint(int line, std::string& condition) const;
    // The breakpoint of the line; null when none.
    const LineBreakpoint* breakpointAt(int line) const;
    void removeAllBreakPoints() { breakpoints.clear(); }

    std::string name;
    std::string fileName;
    std::string path;
    std::unordered_map<int, LineBreakpoint> breakpoints;
};

}  // namespace brisel::debug
