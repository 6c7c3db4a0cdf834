#pragma once
// The tokens of the expression language, read one at a time from its text.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvreplay {

enum class TokenKind {
    End,
    Open,
    Close,
    OpenBracket,
    CloseBracket,
    Comma,
    Colon,
    DoubleColon,
    Plus,
    Minus,
    Star,
    Slash,
    Or,
    And,
    Not,
    Compare,
    Name,
    Number,
    Text,
    True,
    False,
    Nil,
    Bad,  // a character no token starts with, or a text left open
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t offset = 0;  // byte offset in the text
    std::string_view spelling;
    std::string text;  // a text's contents, an upper-cased name
};

class ExpressionLexer {
  public:
    explicit ExpressionLexer(std::string_view text) : text(text) {}
    Token next();

  private:
    bool digitAt(std::size_t i) const;
    Token& take(Token& token, TokenKind kind, std::size_t length);
    Token quoted(Token& token);
    Token number(Token& token);
    Token dotted(Token& token);
    Token name(Token& token);
    Token symbol(Token& token);

    std::string_view text;
    std::size_t at = 0;
};

}  // namespace orvreplay
