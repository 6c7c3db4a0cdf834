#include "common/Utf8Text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace textutil {
namespace {

// Windows-1252 code points of the bytes 0x80..0x9F; the five undefined bytes
// keep their own number.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
// The value is not checked for surrogates or range, so the caller must pass a real code point.
void appendCodePoint(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the byte
// there does not start one.
size_t validSequenceLength(std::string_view bytes, size_t i) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) return 1;
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to 0 together with stray
    // continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid; this test also protects the reads
    // below.
    if (i + len > bytes.size()) return 0;
    const auto b1 = static_cast<uint8_t>(bytes[i + 1]);
    // Only the second byte has a range that depends on the lead byte; later ones accept the full
    // 0x80..0xBF.
    if (b1 < lo || b1 > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        const auto b = static_cast<uint8_t>(bytes[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

char32_t cp1252(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;  // ASCII and Latin-1 above 0x9F map to themselves
}

bool needsJsonEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void appendJsonEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
    }
}

// Eight bytes at a time: true when one of them is below 0x20, a quote or a
// backslash (a byte of 0x80 or more never is: its high bit is kept out).
bool wordNeedsJsonEscape(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    const auto hasZeroByte = [](uint64_t v) { return ((v - kOnes) & ~v & kHighBits) != 0; };
    const bool control = ((word - kOnes * 0x20) & ~word & kHighBits) != 0;
    return control || hasZeroByte(word ^ (kOnes * '"')) || hasZeroByte(word ^ (kOnes * '\\'));
}

// The first byte from `at` on that may need an escape: words with none
// are skipped whole.
std::size_t nextEscapeCandidate(std::string_view text, std::size_t at) {
    while (at + 8 <= text.size()) {
        uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (wordNeedsJsonEscape(word)) break;
        at += 8;
    }
    return at;
}

// The runs between the bytes that need an escape are copied whole: a long
// value text with a few line breaks costs a few appends, not one per byte.
void appendEscapedJson(std::string& out, std::string_view valid) {
    out.reserve(out.size() + valid.size() + 2);
    std::size_t run = 0;
    for (std::size_t at = nextEscapeCandidate(valid, 0); at < valid.size();
         at = nextEscapeCandidate(valid, at + 1)) {
        const auto c = static_cast<unsigned char>(valid[at]);
        if (!needsJsonEscape(c)) continue;
        out.append(valid.data() + run, at - run);
        appendJsonEscape(out, c);
        run = at + 1;
    }
    out.append(valid.data() + run, valid.size() - run);
}

// Bytes from `at` on that are all ASCII, eight at a time: where a scan for
// invalid sequences can skip to.
size_t asciiRunEnd(std::string_view bytes, size_t at) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (at + 8 <= bytes.size()) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        if ((word & kHighBits) != 0) break;
        at += 8;
    }
    return at;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = asciiRunEnd(bytes, 0); i < bytes.size(); i = asciiRunEnd(bytes, i)) {
        const size_t len = validSequenceLength(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string toValidUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // Only an estimate: a replaced byte grows to two or three bytes, and the string enlarges
    // itself if needed.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = validSequenceLength(bytes, i);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // Consumes a single byte, so the next one gets a fresh chance to start a sequence. E2
            // 82 41 fails at E2 and at 82, which become U+00E2 and U+201A, and 41 stays as it is.
            appendCodePoint(out, cp1252(static_cast<uint8_t>(bytes[i])));
            ++i;
        }
    }
    return out;
}

void appendJsonStringContent(std::string& out, std::string_view text) {
    // Valid text, the usual case, is escaped where it lies, never copied.
    if (isValidUtf8(text)) {
        appendEscapedJson(out, text);
        return;
    }
    appendEscapedJson(out, toValidUtf8(text));
}

}  // namespace textutil
