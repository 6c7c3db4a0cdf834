#include "dap/OutputEventText.h"

#include <stdexcept>

#include "common/Utf8Text.h"
#include "dap/JSONOutput.h"

namespace vscode_debug {
namespace {

// Stands for the output while the fixed members are written: a NUL, which
// serialize writes escaped, so no other text of the event holds it.
const char kOutputMark[] = "\x00output\x00";
const char kWrittenOutputMark[] = "\"\\u0000output\\u0000\"";
// The seq the fixed text is written with: "seq" is the last member but
// "type", so its last "seq": is the event's own.
constexpr int kSeqMark = 0;
const char kWrittenSeqMark[] = "\"seq\":0";

}  // namespace

OutputEventText::OutputEventText(const OutputEvent& fixed) {
    OutputEvent marked = fixed;
    marked.seq = kSeqMark;
    marked.body.output.assign(kOutputMark, sizeof(kOutputMark) - 1);
    const std::string text = JSONOutput::serialize(nlohmann::json(marked));
    const std::size_t output = text.find(kWrittenOutputMark);
    const std::size_t seq = text.rfind(kWrittenSeqMark);
    if (output == std::string::npos || seq == std::string::npos || seq < output)
        throw std::logic_error("an output event written without its output or seq");
    const std::size_t outputEnd = output + sizeof(kWrittenOutputMark) - 1;
    const std::size_t seqEnd = seq + sizeof(kWrittenSeqMark) - 1;
    head = text.substr(0, output + 1);
    middle = text.substr(outputEnd - 1, seqEnd - 1 - (outputEnd - 1));
    tail = text.substr(seqEnd);
}

std::string OutputEventText::beforeSeq(std::string_view output) const {
    std::string text;
    text.reserve(head.size() + output.size() + middle.size() + 16);
    text += head;
    textutil::appendJsonStringContent(text, output);
    text += middle;
    return text;
}

}  // namespace vscode_debug
