// Descriptions nested far deeper than any editor writes: found by fuzzing the
// parser, whose recursive reader overflowed the stack. The parser must give
// its one-line diagnostic and an empty record, while ordinary nesting, and
// brackets inside strings, are still read.

#include <gtest/gtest.h>

#include <string>

#include "environment/EnvironmentInfo.h"

namespace {

using brisel::compile::enviromentInfoFromJson;

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

// A valid description whose unknown member holds the given value.
std::string describedWith(const std::string& unknownValue) {
    return R"({"selectedEnvironment":"E","environments":[{"environment":"E","server":"srv"}],)"
           R"("startProgram":"start.p","unknownKey":)" +
           unknownValue + "}";
}

struct NestingCase {
    const char* label;
    std::string text;
    bool read;  // whether the description's fields come through
};

TEST(EnvironmentNesting, DeepTextIsRefusedOrdinaryTextIsRead) {
    const NestingCase cases[] = {
        {"arrays 200000 deep", repeated("[", 200000), false},
        {"objects 200000 deep", repeated("{\"a\":", 200000), false},
        {"deep value inside a valid description",
         describedWith(repeated("[", 5000) + repeated("]", 5000)), false},
        {"unbalanced closers then deep openers", repeated("]", 300) + repeated("[", 300000), false},
        {"nesting of 50 in an unknown member", describedWith(repeated("[", 50) + repeated("]", 50)),
         true},
        {"brackets inside a string do not count",
         describedWith("\"" + repeated("[{", 100000) + "\""), true},
        {"escaped quote keeps the string open",
         describedWith("\"\\\"" + repeated("[", 100000) + "\""), true},
    };
    for (const NestingCase& c : cases) {
        testing::internal::CaptureStderr();
        const auto info = enviromentInfoFromJson(c.text);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.read) {
            EXPECT_EQ(info.environment, "E") << c.label;
            EXPECT_EQ(info.server, "srv") << c.label;
            EXPECT_EQ(info.startProgram, "start.p") << c.label;
            EXPECT_EQ(err, "") << c.label;
        } else {
            EXPECT_EQ(info.environment, "") << c.label;
            EXPECT_EQ(info.startProgram, "") << c.label;
            EXPECT_NE(err, "") << c.label;
            EXPECT_EQ(err.find('\n'), err.size() - 1) << c.label << ": one line";
        }
    }
}

}  // namespace
