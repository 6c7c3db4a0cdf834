// Output events written as text go out byte for byte as the same events
// serialized and framed one by one would, numbered as sendAll numbers them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/MessageChannel.h"
#include "dap/OutputEventText.h"

namespace {

using vscode_debug::JSONOutput;
using vscode_debug::MessageChannel;
using vscode_debug::OutputEvent;
using vscode_debug::OutputEventText;

OutputEvent eventAt(const std::string& name, const std::string& path, int line) {
    OutputEvent event;
    event.body.category = "console";
    event.body.source.name = name;
    event.body.source.path = path;
    event.body.line = line;
    return event;
}

const std::vector<OutputEvent>& fixedParts() {
    static const std::vector<OutputEvent> events = {
        eventAt("WORK.QX", "/ws/WORK.QX", 12), eventAt("", "", 0),  // no source, no line
        eventAt("Q\"UOTE\\D.QX", "/ws/\xE7\n/seq\":0.qx", 3),       // escapes, invalid UTF-8
    };
    return events;
}

const std::vector<std::string>& outputs() {
    static const std::vector<std::string> texts = {
        "",
        "I=1",
        std::string("\0output\0", 8),  // the mark the fixed part is written with
        "\"seq\":0,\"type\":\"event\"}",
        "line\nbreaks\r\n\ttab \x01 \x7f",
        "caf\xC3\xA9 \xE7 \xF0\x9F\x98\x80 \xE2\x82",
        std::string(70000, 'v') + "\\" + std::string(3, '"'),
    };
    return texts;
}

TEST(OutputEventText, WritesTheBytesSerializeWrites) {
    for (const OutputEvent& fixed : fixedParts()) {
        const OutputEventText line(fixed);
        for (const std::string& output : outputs()) {
            OutputEvent event = fixed;
            event.seq = 4711;
            event.body.output = output;
            EXPECT_EQ(line.beforeSeq(output) + "4711" + line.afterSeq(),
                      JSONOutput::serialize(nlohmann::json(event)))
                << fixed.body.source.name << " / " << output.substr(0, 30);
        }
    }
}

// The same events through sendAll and through sendWrittenEvents, in a
// channel as it starts and in one that renumbers every message.
TEST(OutputEventText, FramedAsSendAllFramesTheSameEvents) {
    for (const bool renumbered : {false, true}) {
        std::ostringstream viaJson, viaText, log;
        JSONOutput jsonOut(viaJson, log), textOut(viaText, log);
        MessageChannel jsonChannel(jsonOut), textChannel(textOut);
        if (renumbered) {
            jsonChannel.renumberEveryMessage();
            textChannel.renumberEveryMessage();
        }
        std::vector<nlohmann::json> messages;
        std::vector<std::string> texts;
        const OutputEventText line(fixedParts().front());
        for (const std::string& output : outputs()) {
            OutputEvent event = fixedParts().front();
            event.seq = jsonChannel.nextSequenceNumber();
            event.body.output = output;
            messages.emplace_back(event);
            texts.push_back(line.beforeSeq(output));
        }
        jsonChannel.sendAll(std::move(messages));
        textChannel.sendWrittenEvents(std::move(texts), line.afterSeq());
        EXPECT_EQ(viaText.str(), viaJson.str()) << (renumbered ? "renumbered" : "as it starts");
        EXPECT_NE(viaText.str().find("Content-Length: "), std::string::npos);
    }
}

}  // namespace
