#include <gtest/gtest.h>

#include "common/Utf8Text.h"

namespace {

struct Utf8Case {
    const char* label;
    std::string in;
    std::string out;
};

TEST(Utf8Text, KeepsValidUtf8AndDecodesOtherBytesAsWindows1252) {
    const Utf8Case cases[] = {
        {"ascii", "abc", "abc"},
        {"valid two-byte", "a\xC3\xA7\xC3\xA3o", "a\xC3\xA7\xC3\xA3o"},
        {"latin-1 bytes", std::string("a\xE7\xE3o"), "a\xC3\xA7\xC3\xA3o"},
        {"euro sign 0x80", "\x80", "\xE2\x82\xAC"},
        {"undefined 0x81 keeps its number", "\x81", "\xC2\x81"},
        {"lone continuation byte", "\xA9", "\xC2\xA9"},
        {"truncated sequence", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
        {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"four-byte emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"embedded nul", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textutil::toValidUtf8(c.in), c.out) << c.label;
        EXPECT_TRUE(textutil::isValidUtf8(textutil::toValidUtf8(c.in))) << c.label;
    }
}

// A stray byte or a sequence among runs of ASCII of every length is seen
// wherever it falls, also where whole words of ASCII are passed at once.
TEST(Utf8Text, ABadByteAmongAsciiIsFoundAtEveryPlace) {
    for (std::size_t at = 0; at < 20; ++at) {
        for (std::size_t after = 0; after < 10; ++after) {
            const std::string before(at, 'a');
            const std::string rest(after, 'z');
            EXPECT_FALSE(textutil::isValidUtf8(before + "\xff" + rest)) << at << "+" << after;
            EXPECT_FALSE(textutil::isValidUtf8(before + "\xc3" + rest)) << at << "+" << after;
            EXPECT_TRUE(textutil::isValidUtf8(before + "\xc3\xa9" + rest)) << at << "+" << after;
            EXPECT_TRUE(textutil::isValidUtf8(before + rest)) << at << "+" << after;
        }
    }
}

TEST(Utf8Text, EscapesJsonStringContent) {
    std::string out;
    textutil::appendJsonStringContent(out, std::string("q\"b\\n\n\r\t\b\f\x01\x1f", 12));
    EXPECT_EQ(out, "q\\\"b\\\\n\\n\\r\\t\\b\\f\\u0001\\u001f");
    out.clear();
    textutil::appendJsonStringContent(out, "\xE7");
    EXPECT_EQ(out, "\xC3\xA7");
}

}  // namespace
