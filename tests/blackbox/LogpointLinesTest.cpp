// A logpoint printing a value longer than a value may be shown prints its
// line cut as such a value is, with the marker giving the line's whole
// length; short lines beside it print whole, escapes and all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ClippedText.h"
#include "tests/blackbox/ReplayScenario.h"
#include "tests/support/RecordingBuilder.h"

namespace {

using nlohmann::json;
using namespace replayscenario;
using testsupport::RecordingBuilder;

constexpr std::size_t kShownValue = 64 * 1024;

// BIG holds a text longer than any value shown, LINE a short one that needs
// escapes; line 11 runs once with each.
std::string bigTextRecording(const std::string& big) {
    RecordingBuilder r;
    r.moment(1, "MAIN.QX", "MAIN", 10, 1)
        .change(1, 1, "LOCAL", "BIG", "Character", big)
        .change(1, 2, "LOCAL", "LINE", "Character", "tab\there \"quoted\" back\\slash")
        .moment(2, "MAIN.QX", "MAIN", 11, 1)
        .moment(3, "MAIN.QX", "MAIN", 12, 1);
    return r.sqlText();
}

TEST(LogpointLines, ALineWithAHugeValueIsCutAsAValueIs) {
    const std::string big = std::string(kShownValue, 'x') + "\xC3\xA7 and the rest";
    ReplaySession session;
    session.recordSql(bigTextRecording(big));
    const std::string main = session.addSource("main.qx");
    session.start(json::object(), {{"replayExecId", RecordingBuilder::kExecutionId},
                                   {"timeTravel", true},
                                   {"stopOnEntry", true}});
    const json set = session.client.request(
        "setBreakpoints", {{"source", {{"path", main}}},
                           {"lines", {11}},
                           {"breakpoints", {{{"line", 11}, {"logMessage", "{LINE}|{BIG}"}}}}});
    ASSERT_EQ(set["success"], true) << set;
    session.configurationDone();
    ASSERT_TRUE(session.nextStop().has_value());
    std::vector<json> outputs;
    ASSERT_TRUE(session.client
                    .waitFor(
                        [&outputs](const json& m) {
                            if (m.value("event", "") == "output") outputs.push_back(m["body"]);
                            return !outputs.empty();
                        },
                        10s)
                    .has_value());
    const std::string output = outputs.at(0)["output"];
    const std::size_t stamp = output.find("] ");
    ASSERT_NE(stamp, std::string::npos) << output.substr(0, 40);
    const std::string line =
        output.substr(0, stamp + 2) + "tab\there \"quoted\" back\\slash|" + big + "\n";
    EXPECT_EQ(output, textutil::clippedText(line, kShownValue));
    EXPECT_NE(output.find("[" + std::to_string(line.size()) + " bytes in all]"), std::string::npos);
    EXPECT_EQ(outputs.at(0)["line"], 11);
    EXPECT_EQ(outputs.at(0)["source"]["path"], main);
    session.finish();
}

}  // namespace
