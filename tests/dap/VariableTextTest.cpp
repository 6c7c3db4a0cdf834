// A variable written straight to text reads byte for byte as its JSON tree
// serialized, for every member that may be left out and every kind of byte
// a value may hold; text that is not UTF-8 is left to the tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/JSONOutput.h"
#include "dap/ProtocolTypes.h"
#include "dap/VariableText.h"

namespace {

using vscode_debug::Variable;

Variable element(std::string name, std::string value) {
    Variable variable(std::move(name), std::move(value), 0);
    variable.type = "N";
    return variable;
}

std::vector<Variable> cases() {
    std::vector<Variable> all;
    all.push_back(element("[1]", "42"));
    all.push_back(Variable());  // every text empty, every count zero
    Variable everything("ARR", "array", 17);
    everything.type = "A";
    everything.evaluateName = "MAIN:ARR";
    everything.namedVariables = 3;
    everything.indexedVariables = 1000000;
    everything.presentationHint.kind = "data";
    everything.presentationHint.attributes = {"readOnly", "has\"Side\\Effects"};
    everything.presentationHint.visibility = "private";
    all.push_back(everything);
    Variable hintOnly = element("H", "1");
    hintOnly.presentationHint.kind = "property";
    all.push_back(hintOnly);
    Variable negative = element("N", "-1");
    negative.variablesReference = -5;  // never shown as a count: counts below one are left out
    negative.namedVariables = -1;
    negative.indexedVariables = -2;
    all.push_back(negative);
    std::string controls;
    for (int byte = 0; byte < 0x20; ++byte) controls.push_back(static_cast<char>(byte));
    all.push_back(element("controls", controls + "\x7f"));
    all.push_back(element("quote\"back\\slash/", "tab\there\nnew\rline"));
    all.push_back(element("\xc3\xa9t\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80"));
    return all;
}

TEST(VariableText, ReadsAsTheSerializedTree) {
    for (const Variable& variable : cases()) {
        std::string text = "kept:";
        ASSERT_TRUE(vscode_debug::appendVariableText(variable, text)) << variable.name;
        EXPECT_EQ(text, "kept:" + vscode_debug::JSONOutput::serialize(nlohmann::json(variable)));
    }
}

TEST(VariableText, LeavesTextThatIsNotUtf8ToTheTree) {
    std::vector<Variable> bad(4, element("[1]", "1"));
    bad[0].name = "\xff";
    bad[1].value = "a\xc3";
    bad[2].evaluateName = "A[\x80]";
    bad[3].presentationHint.kind = "data";
    bad[3].presentationHint.attributes = {"\xfe"};
    for (const Variable& variable : bad) {
        std::string text = "kept";
        EXPECT_FALSE(vscode_debug::appendVariableText(variable, text));
        EXPECT_EQ(text, "kept");
    }
}

}  // namespace
