#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/Utf8Text.h"

namespace {

struct Utf8Case {
    const char* label;
    std::string in;
    std::string out;
};

TEST(Utf8Text, KeepsValidUtf8AndDecodesOtherBytesAsWindows1252) {
    // In a broken sequence each byte is converted on its own: E2 82 becomes U+00E2 and U+201A,
    // giving C3 A2 E2 80 9A.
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
    // The explicit length 12 counts each escape as one byte; the letter n after the backslash is
    // ordinary text.
    textutil::appendJsonStringContent(out, std::string("q\"b\\n\n\r\t\b\f\x01\x1f", 12));
    EXPECT_EQ(out, "q\\\"b\\\\n\\n\\r\\t\\b\\f\\u0001\\u001f");
    out.clear();
    textutil::appendJsonStringContent(out, "\xE7");
    EXPECT_EQ(out, "\xC3\xA7");
}

// The escape is what the protocol's own JSON writer gives for the same text
// (after making it valid UTF-8, as the framing does), over texts whose
// escapes fall at the start, the end, in runs and beside multi-byte and
// invalid sequences.
TEST(Utf8Text, EscapesAsTheJsonWriterDoes) {
    const std::string longRun(70000, 'x');
    const std::string cases[] = {
        "",
        "plain text",
        "\"quoted\"",
        "back\\slash\\",
        std::string("\0nul at start and end\0", 22),
        "\x01\x02\x1f\x7f controls and DEL",
        "\b\f\n\r\t",
        "/slash is kept",
        "\n\n\n\n\n\n\n\n\n\n\n\n",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
        "latin-1 \xE7\xE3 beside \"quote\"",
        "truncated \xE2\x82",
        "\xED\xA0\x80 surrogate \x80\x9F",
        longRun,
        longRun + "\"" + longRun + "\n",
        "\\" + longRun + "\xE7" + longRun + "\t",
    };
    for (const std::string& text : cases) {
        std::string out = "\"";
        textutil::appendJsonStringContent(out, text);
        out += '"';
        EXPECT_EQ(out, nlohmann::json(textutil::toValidUtf8(text)).dump())
            << text.substr(0, 40) << " (" << text.size() << " bytes)";
    }
}

// Every byte that needs an escape is found at every place of a text read
// eight bytes at a time, and the bytes beside it that need none are kept.
TEST(Utf8Text, EscapesEachSpecialByteWhereverItFalls) {
    const char specials[] = {'\0', '\x01', '\x1f', '"', '\\', '\n'};
    const char plain[] = {' ', '!', '#', '[', ']', '\x7f', 'Z'};
    for (const char special : specials) {
        for (const char around : plain) {
            for (std::size_t at = 0; at < 24; ++at) {
                std::string text(24, around);
                text[at] = special;
                std::string out;
                textutil::appendJsonStringContent(out, text);
                EXPECT_EQ('"' + out + '"', nlohmann::json(text).dump())
                    << int(special) << " at " << at << " among " << int(around);
            }
        }
    }
}

// Long valid text is checked eight bytes at a time: a bad byte anywhere in
// or after an ASCII run is still found.
TEST(Utf8Text, FindsAnInvalidByteAfterLongAsciiRuns) {
    for (std::size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        EXPECT_TRUE(textutil::isValidUtf8(text));
        text[at] = '\xFF';
        EXPECT_FALSE(textutil::isValidUtf8(text)) << at;
        text[at] = '\xC3';
        EXPECT_FALSE(textutil::isValidUtf8(text)) << at;  // its continuation missing
        text.insert(at + 1, "\xA7");
        EXPECT_TRUE(textutil::isValidUtf8(text)) << at;
    }
}

}  // namespace
