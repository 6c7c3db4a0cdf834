#pragma once
// The breakpoints of one source file, each line with its (never evaluated)
// condition text. The event loop keeps one per source the editor set
// breakpoints in; the emulator keeps its own registry of them.

#include <string>
#include <unordered_map>

namespace brisel::debug {

class QuenxSource {
public:
    QuenxSource() = default;
    QuenxSource(std::string fileName, std::string name);

    // Stores the condition under the line, replacing an earlier one.
    void addBreakPoint(int line, std::string condition);
    // True when the line has a breakpoint; its condition is then copied into
    // condition, which is otherwise left as it was.
    bool hasBreakPoint(int line, std::string& condition) const;
    void removeAllBreakPoints() { breakpoints.clear(); }

    std::string name;
    std::string fileName;
    std::string path;
    std::unordered_map<int, std::string> breakpoints;
};

}  // namespace brisel::debug
