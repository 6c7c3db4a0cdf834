/*
 * Cuts the text of an expression into tokens, one for each call of next(). The position in the
 * text is the only state carried between calls: next() skips blanks, notes the offset and picks a
 * reader by the first character, and every reader finishes through take(), which moves the
 * position on. At the end of the text the position stays put, so further calls give the same empty
 * token. Input that fits no token comes back as Bad instead of being thrown, which leaves the
 * message to the caller.
 */
#include "replay/conditions/ExpressionLexer.h"

#include <cctype>
#include <utility>

#include "common/TextCase.h"
#include "symbols/ReplayStackFrame.h"

namespace orvreplay {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays in one piece.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isNamePart(unsigned char c) { return isNameStart(c) || std::isdigit(c); }

// The word must be given in upper case, as only the text is converted.
bool startsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && textutil::upperCopy(text.substr(0, word.size())) == word;
}

}  // namespace

Token ExpressionLexer::next() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    Token token;
    token.offset = at;
    if (at >= text.size()) return token;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '\'' || c == '"') return quoted(token);
    // Tested before the dotted words, because .5 also begins with a point.
    if (digitAt(at) || (c == '.' && digitAt(at + 1))) return number(token);
    if (c == '.') return dotted(token);
    if (isNameStart(c)) return name(token);
    return symbol(token);
}

// Accepts positions past the end, so callers may look ahead freely.
bool ExpressionLexer::digitAt(std::size_t i) const {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

// The spelling is cut before the position moves. The length must be above zero, or next() would
// return the same token forever.
Token& ExpressionLexer::take(Token& token, TokenKind kind, std::size_t length) {
    token.kind = kind;
    token.spelling = text.substr(at, length);
    at += length;
    return token;
}

Token ExpressionLexer::quoted(Token& token) {
    // Only the same quote closes the text, and there is no escape: "it's" is one text, 'it''s' is
    // two.
    const std::size_t close = text.find(text[at], at + 1);
    // An unclosed quote swallows the rest, so nothing after it is read as code.
    if (close == std::string_view::npos) return take(token, TokenKind::Bad, text.size() - at);
    token.text = std::string(text.substr(at + 1, close - at - 1));
    return take(token, TokenKind::Text, close - at + 1);
}

// "5", "12.50", ".5"; a point that no digit follows is not the number's.
Token ExpressionLexer::number(Token& token) {
    std::size_t end = at;
    while (digitAt(end)) ++end;
    // Leaves the point in 5.AND. to the dotted word; 1.2.3 reads as 1.2 and then .3.
    if (end < text.size() && text[end] == '.' && digitAt(end + 1)) ++end;
    while (digitAt(end)) ++end;
    return take(token, TokenKind::Number, end - at);
}

Token ExpressionLexer::dotted(Token& token) {
    static const std::pair<std::string_view, TokenKind> words[] = {
        {".AND.", TokenKind::And}, {".OR.", TokenKind::Or},   {".NOT.", TokenKind::Not},
        {".T.", TokenKind::True},  {".F.", TokenKind::False},
    };
    for (const auto& [word, kind] : words) {
        if (startsWithNoCase(text.substr(at), word)) return take(token, kind, word.size());
    }
    // Takes just the point, so .T without its second point gives Bad and then the name T.
    return take(token, TokenKind::Bad, 1);
}

Token ExpressionLexer::name(Token& token) {
    std::size_t end = at + 1;
    while (end < text.size() && isNamePart(static_cast<unsigned char>(text[end]))) ++end;
    take(token, TokenKind::Name, end - at);
    token.text = ReplayStackFrame::normalizeWatchName(std::string(token.spelling));
    // Checked on the normalized name, and after take(), which has set the kind to Name.
    if (token.text == "NIL") token.kind = TokenKind::Nil;
    return token;
}

Token ExpressionLexer::symbol(Token& token) {
    // The first match wins, so longer spellings must precede their own beginnings: with < ahead of
    // <=, the latter would split in two.
    static const std::pair<std::string_view, TokenKind> symbols[] = {
        {"::", TokenKind::DoubleColon}, {"==", TokenKind::Compare},     {"!=", TokenKind::Compare},
        {"<>", TokenKind::Compare},     {"<=", TokenKind::Compare},     {">=", TokenKind::Compare},
        {"&&", TokenKind::And},         {"||", TokenKind::Or},          {"=", TokenKind::Compare},
        {"#", TokenKind::Compare},      {"<", TokenKind::Compare},      {">", TokenKind::Compare},
        {"!", TokenKind::Not},          {"(", TokenKind::Open},         {")", TokenKind::Close},
        {"[", TokenKind::OpenBracket},  {"]", TokenKind::CloseBracket}, {",", TokenKind::Comma},
        {":", TokenKind::Colon},        {"+", TokenKind::Plus},         {"-", TokenKind::Minus},
        {"*", TokenKind::Star},         {"/", TokenKind::Slash},
    };
    for (const auto& [spelling, kind] : symbols) {
        if (text.compare(at, spelling.size(), spelling) == 0)
            return take(token, kind, spelling.size());
    }
    // One whole character, so that a message quotes it whole.
    std::size_t length = 1;
    while (at + length < text.size() &&
           (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
        ++length;
    // A lone & or | ends here, as only the doubled forms are listed.
    return take(token, TokenKind::Bad, length);
}

}  // namespace orvreplay
