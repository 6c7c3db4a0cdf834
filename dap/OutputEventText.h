#pragma once
// Output events written straight as JSON text, for many lines in a row (a
// logpoint's hits): the event's fixed members are written once, and each
// line costs its output's escape and a few appends. The bytes are those
// JSONOutput::serialize gives for the same OutputEvent.

#include <string>
#include <string_view>

#include "dap/ProtocolOutput.h"

namespace vscode_debug {

class OutputEventText {
  public:
    // Every member of the event but its output and seq, as each line has
    // them (the given output and seq are ignored).
    explicit OutputEventText(const OutputEvent& fixed);

    // The event's text up to its seq, with the output as its body's
    // "output": what MessageChannel::sendWrittenEvents numbers and frames.
    std::string beforeSeq(std::string_view output) const;
    // The event's text after its seq, the same for every line.
    const std::string& afterSeq() const { return tail; }

  private:
    std::string head;    // up to the output's opening quote
    std::string middle;  // from the output's closing quote up to the seq
    std::string tail;
};

}  // namespace vscode_debug
