// A member of a response's body given as JSON text already written: framed
// as one message whose body parses as if the member had been a JSON value,
// whether written at once or serialized, and an array written one element
// at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/WrittenArray.h"
#include "tests/support/DapClient.h"

namespace {

using nlohmann::json;
using vscode_debug::JSONOutput;
using vscode_debug::WrittenArray;

json responseWith(json variables) {
    json response = {{"seq", 7},        {"type", "response"},     {"request_seq", 7},
                     {"success", true}, {"command", "variables"}, {"message", ""}};
    response["body"]["variables"] = std::move(variables);
    return response;
}

TEST(WrittenJson, GoesOutAsTheValueItWrites) {
    const json elements = json::array({{{"name", "A"}, {"value", "1"}, {"variablesReference", 0}},
                                       {{"name", "B\\u0000"}, {"value", "x\"y"}}});
    WrittenArray array;
    for (const json& element : elements) array.add(element);
    EXPECT_EQ(array.size(), 2u);
    const json written = responseWith(array.finish());
    const json expected = responseWith(elements);
    EXPECT_EQ(JSONOutput::serialize(written), JSONOutput::serialize(expected));

    std::ostringstream out;
    std::ostringstream err;
    JSONOutput output(out, err);
    output.writeMessage(written);
    std::string bytes = out.str();
    const auto frames = testsupport::takeFrames(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(frames[0], expected);
}

// Past a megabyte the text goes on in another piece.
TEST(WrittenJson, AnArrayOfManyPiecesIsOneArray) {
    json elements = json::array();
    WrittenArray array;
    for (int i = 0; i < 30000; ++i) {
        const json element = {{"name", "[" + std::to_string(i) + "]"},
                              {"value", std::string(100, 'a' + i % 26)}};
        elements.push_back(element);
        array.add(element);
    }
    const json written = responseWith(array.finish());
    ASSERT_GT(written["body"]["variables"].size(), 2u) << "not in pieces";
    std::ostringstream out;
    std::ostringstream err;
    JSONOutput output(out, err);
    output.writeMessage(written);
    std::string bytes = out.str();
    const auto frames = testsupport::takeFrames(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], responseWith(elements));
}

TEST(WrittenJson, AnEmptyArrayAndInvalidTextStillFrameJson) {
    WrittenArray empty;
    EXPECT_EQ(JSONOutput::serialize(responseWith(empty.finish())),
              JSONOutput::serialize(responseWith(json::array())));

    // Text that is not UTF-8 is converted, as everywhere else.
    const std::string text = "[\"\xff\"]";
    std::ostringstream out;
    std::ostringstream err;
    JSONOutput output(out, err);
    output.writeMessage(responseWith(
        JSONOutput::writtenJson({std::vector<std::uint8_t>(text.begin(), text.end())})));
    std::string bytes = out.str();
    const auto frames = testsupport::takeFrames(bytes);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]["body"]["variables"][0], "\xc3\xbf");
}

}  // namespace
