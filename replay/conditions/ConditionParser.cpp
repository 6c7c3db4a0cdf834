// Parsing a breakpoint's condition: a lexer over the text and a descent
// parser that builds a flat tree, stopping at the first fault with what is
// wrong and at which column (counted in characters from 1).

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/TextCase.h"
#include "replay/conditions/BreakpointCondition.h"
#include "symbols/ReplayStackFrame.h"

namespace orvreplay {

namespace {

// Parentheses and negations nest at most this deep: deeper is no condition
// a person writes, and the parser and the evaluation recurse per level.
constexpr int kMaxNesting = 64;
// A token quoted in an error message is cut to this many bytes.
constexpr std::size_t kQuotedTokenBytes = 24;

// The lexer raises no faults itself: Bad carries the odd spelling to the parser, which knows what
// was expected there and reports it with a column.
enum class TokenKind {
    End,
    Open,
    Close,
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
    Bad,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t offset = 0;  // byte offset in the text
    // A view into the condition's text, so a token must not outlive that text.
    std::string_view spelling;
    std::string text;  // a string's contents, an upper-cased name
};

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so letters outside ASCII stay within a
// name.
bool isNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool isNamePart(unsigned char c) { return isNameStart(c) || std::isdigit(c) || c == ':'; }

// word must be given in upper case, since only the text is folded.
bool startsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && textutil::upperCopy(text.substr(0, word.size())) == word;
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text(text) {}

    Token next() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        Token token;
        token.offset = at;
        // The token is still of kind End, placed just past the text, so a fault such as a missing
        // parenthesis points there. Further calls give End again.
        if (at >= text.size()) return token;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\'' || c == '"') return quoted(token);
        // Tested before the point, so that ".5" becomes a number while ".T." goes on to dotted().
        if (startsNumber()) return number(token);
        if (c == '.') return dotted(token);
        // A name may begin with "::", but a single colon starts none and ends up as a Bad token.
        if (isNameStart(c) || text.compare(at, 2, "::") == 0) return name(token);
        return symbol(token);
    }

  private:
    bool digitAt(std::size_t i) const {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    }

    // A digit, or a point or minus sign that a digit follows: "5", ".5",
    // "-5", "-.5".
    bool startsNumber() const {
        std::size_t i = at;
        if (text[i] == '-') ++i;
        if (i < text.size() && text[i] == '.') ++i;
        return digitAt(i);
    }

    // Cuts the next bytes off as the token and moves past them. Tokens other than End pass through
    // here with a length of at least one, so the lexer cannot stay in one place.
    Token& take(Token& token, TokenKind kind, std::size_t length) {
        token.kind = kind;
        token.spelling = text.substr(at, length);
        at += length;
        return token;
    }

    Token quoted(Token& token) {
        // Only the mark that opened the text closes it, so "it's" in double quotes keeps its
        // apostrophe. There is no escape character. Without a closing mark the rest of the text
        // becomes one Bad token.
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) return take(token, TokenKind::Bad, text.size() - at);
        token.text = std::string(text.substr(at + 1, close - at - 1));
        return take(token, TokenKind::Text, close - at + 1);
    }

    Token number(Token& token) {
        std::size_t end = at;
        if (text[end] == '-') ++end;
        while (digitAt(end)) ++end;
        // The point belongs to the number only when a digit follows: "1.5" is one token, while in
        // "1.AND." the number ends after the 1 and dotted() reads the operator.
        if (end < text.size() && text[end] == '.' && digitAt(end + 1)) ++end;
        while (digitAt(end)) ++end;
        return take(token, TokenKind::Number, end - at);
    }

    Token dotted(Token& token) {
        static const std::pair<std::string_view, TokenKind> words[] = {
            {".AND.", TokenKind::And}, {".OR.", TokenKind::Or},   {".NOT.", TokenKind::Not},
            {".T.", TokenKind::True},  {".F.", TokenKind::False},
        };
        for (const auto& [word, kind] : words) {
            if (startsWithNoCase(text.substr(at), word)) return take(token, kind, word.size());
        }
        return take(token, TokenKind::Bad, 1);
    }

    Token name(Token& token) {
        std::size_t end = at + (text[at] == ':' ? 2 : 1);
        while (end < text.size() && isNamePart(static_cast<unsigned char>(text[end]))) ++end;
        take(token, TokenKind::Name, end - at);
        // Names are kept in normalised form, so spellings that normalise alike share one entry in
        // the name list.
        token.text = ReplayStackFrame::normalizeWatchName(std::string(token.spelling));
        // NIL is a value and not a name, so it never enters the name list.
        if (token.text == "NIL") token.kind = TokenKind::Nil;
        return token;
    }

    Token symbol(Token& token) {
        // The first match wins, so longer spellings stand before their own beginnings: with "<"
        // ahead of "<=", the text "a<=b" would give "<" and a stray "=".
        static const std::pair<std::string_view, TokenKind> symbols[] = {
            {"==", TokenKind::Compare}, {"!=", TokenKind::Compare}, {"<>", TokenKind::Compare},
            {"<=", TokenKind::Compare}, {">=", TokenKind::Compare}, {"&&", TokenKind::And},
            {"||", TokenKind::Or},      {"=", TokenKind::Compare},  {"#", TokenKind::Compare},
            {"<", TokenKind::Compare},  {">", TokenKind::Compare},  {"!", TokenKind::Not},
            {"(", TokenKind::Open},     {")", TokenKind::Close},
        };
        for (const auto& [spelling, kind] : symbols) {
            if (text.compare(at, spelling.size(), spelling) == 0)
                return take(token, kind, spelling.size());
        }
        // One whole character, so that the message quotes it whole.
        std::size_t length = 1;
        while (at + length < text.size() &&
               (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        return take(token, TokenKind::Bad, length);
    }

    std::string_view text;
    std::size_t at = 0;
};

bool isOperand(TokenKind kind) {
    return kind == TokenKind::Name || kind == TokenKind::Number || kind == TokenKind::Text ||
           kind == TokenKind::True || kind == TokenKind::False || kind == TokenKind::Nil;
}

}  // namespace

// Thrown inside the parser only; parse() turns it into the condition's error.
struct ConditionFault {
    std::string what;
    // A byte offset; column() converts it for the message.
    std::size_t offset;
};

// Descends from the loosest binding to the tightest: or, and, negation with parentheses,
// comparison. Each parse method finds its first token in `token` and leaves the first one it did
// not use there. Those that build nodes return an index into out.nodes, while parseOperand returns
// one into out.operands.
class ConditionParser {
  public:
    ConditionParser(std::string_view text, BreakpointCondition& out)
        : text(text), lexer(text), out(out) {
        // Reads one token ahead, which the parse methods rely on when they look at `token`.
        advance();
    }

    void parseWhole() {
        parseOr(0);
        // parseOr stops at the first token it cannot use, so leftovers such as the second name in
        // "a b" come to light here.
        if (token.kind != TokenKind::End)
            throw ConditionFault{"unexpected " + quote(token), token.offset};
    }

    std::string column(std::size_t offset) const {
        // Characters, not bytes: continuation bytes of UTF-8 are not counted.
        const auto before = text.substr(0, std::min(offset, text.size()));
        // With a two-byte letter and a space in front, a token at byte offset 3 has two characters
        // before it and is reported at column 3.
        const auto count = std::count_if(before.begin(), before.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        return std::to_string(count + 1);
    }

  private:
    using Node = BreakpointCondition::Node;
    using NodeKind = BreakpointCondition::NodeKind;

    void advance() { token = lexer.next(); }

    static std::string quote(const Token& token) {
        if (token.kind == TokenKind::End) return "end of the condition";
        std::string shown(token.spelling.substr(0, kQuotedTokenBytes));
        if (shown.size() < token.spelling.size()) shown += "...";
        return "'" + shown + "'";
    }

    // Nodes refer to each other by index, which stays right while the list grows. Children must be
    // added before their parent, because the evaluation starts at the last node.
    std::size_t add(Node node) {
        out.nodes.push_back(std::move(node));
        return out.nodes.size() - 1;
    }

    // An n-ary node for a run of and/or, so that a long run does not nest.
    std::size_t parseList(int depth, TokenKind separator, NodeKind kind) {
        // One method serves both levels: the children of an Or are And lists, those of an And come
        // from parseNot. So "a .OR. b .AND. c" becomes an Or of a and an And of b and c.
        std::vector<std::size_t> children{separator == TokenKind::Or
                                              ? parseList(depth, TokenKind::And, NodeKind::And)
                                              : parseNot(depth)};
        while (token.kind == separator) {
            advance();
            children.push_back(separator == TokenKind::Or
                                   ? parseList(depth, TokenKind::And, NodeKind::And)
                                   : parseNot(depth));
        }
        // Without a separator there is nothing to combine, and the only child is passed up without
        // a list node around it.
        if (children.size() == 1) return children.front();
        Node node;
        node.kind = kind;
        node.children = std::move(children);
        return add(std::move(node));
    }

    std::size_t parseOr(int depth) { return parseList(depth, TokenKind::Or, NodeKind::Or); }

    // Negation binds looser than a comparison and tighter than and/or: ".NOT. a = 1 .AND. b"
    // negates "a = 1" and leaves b alone.
    std::size_t parseNot(int depth) {
        if (token.kind == TokenKind::Not || token.kind == TokenKind::Open) {
            // Each negation and each parenthesis adds one level, while lists pass the depth on
            // unchanged. The outermost has depth 0, so 64 levels pass and the 65th is refused.
            if (depth >= kMaxNesting) throw ConditionFault{"nested too deeply", token.offset};
            const bool negation = token.kind == TokenKind::Not;
            advance();
            Node node;
            node.kind = NodeKind::Not;
            if (negation) {
                node.children.push_back(parseNot(depth + 1));
                return add(std::move(node));
            }
            const std::size_t inner = parseOr(depth + 1);
            if (token.kind != TokenKind::Close) throw ConditionFault{"')' expected", token.offset};
            advance();
            // Parentheses leave no node, as the shape of the tree holds the grouping. A group is
            // not an operand either: "(a) = 1" ends with "unexpected '='".
            return inner;
        }
        return parseComparison();
    }

    std::size_t parseComparison() {
        Node node;
        node.left = parseOperand();
        // An operand without a comparison sign stands alone, and the node keeps its default kind.
        if (token.kind != TokenKind::Compare) return add(std::move(node));
        node.kind = NodeKind::Comparison;
        node.compare = compareOf(token.spelling);
        advance();
        node.right = parseOperand();
        // One comparison per node and no chains: in "a = b = c" the second sign is left over and
        // parseWhole reports it.
        return add(std::move(node));
    }

    static BreakpointCondition::Compare compareOf(std::string_view spelling) {
        using C = BreakpointCondition::Compare;
        if (spelling == "=" || spelling == "==") return C::Equal;
        if (spelling == "<") return C::Less;
        if (spelling == "<=") return C::LessEqual;
        if (spelling == ">") return C::Greater;
        if (spelling == ">=") return C::GreaterEqual;
        return C::NotEqual;  // != <> #
    }

    std::size_t parseOperand() {
        if (token.kind == TokenKind::Bad) throw badToken();
        if (!isOperand(token.kind))
            throw ConditionFault{"an operand expected, found " + quote(token), token.offset};
        BreakpointCondition::Operand operand;
        using K = BreakpointCondition::OperandKind;
        // A number keeps its spelling because it is compared as written when the other side is not
        // numeric: 1.50 against a text is "1.50".
        operand.text = std::string(token.spelling);
        switch (token.kind) {
            case TokenKind::Name:
                operand.kind = K::Name;
                operand.name = nameIndex(token.text);
                break;
            case TokenKind::Number:
                operand.kind = K::Number;
                operand.number = numberOf(token);
                break;
            case TokenKind::Text:
                operand.kind = K::Text;
                operand.text = token.text;
                break;
            case TokenKind::True:
                operand.kind = K::True;
                // Set to one fixed form, since texts are compared with regard to case and the
                // condition may say ".t.".
                operand.text = ".T.";
                break;
            case TokenKind::False:
                operand.kind = K::False;
                operand.text = ".F.";
                break;
            // isOperand has let only operands through, so Nil is the one kind left.
            default:
                operand.kind = K::Nil;
                break;
        }
        // Must follow the copying above, because advance() overwrites the token.
        advance();
        out.operands.push_back(std::move(operand));
        return out.operands.size() - 1;
    }

    ConditionFault badToken() const {
        // A Bad token begins with a quote mark only when its closing mark is missing, so the first
        // character tells the two faults apart.
        const char first = token.spelling.empty() ? ' ' : token.spelling.front();
        if (first == '\'' || first == '"')
            return {"the text that starts here is not closed", token.offset};
        return {"unexpected " + quote(token), token.offset};
    }

    static double numberOf(const Token& token) {
        double value = 0;
        const char* first = token.spelling.data();
        const char* last = first + token.spelling.size();
        const auto result = std::from_chars(first, last, value);
        // The lexer has already checked the shape, so what remains is a value that a double cannot
        // hold, such as a 1 followed by 400 zeros.
        if (result.ec != std::errc() || result.ptr != last)
            throw ConditionFault{"the number " + quote(token) + " is out of range", token.offset};
        return value;
    }

    std::size_t nameIndex(const std::string& name) {
        // Each name is listed once, and its index is where the evaluation looks for its value. In
        // "a > 1 .AND. a < 9" both operands named a get index 0.
        const auto found = std::find(out.nameList.begin(), out.nameList.end(), name);
        if (found != out.nameList.end())
            return static_cast<std::size_t>(found - out.nameList.begin());
        out.nameList.push_back(name);
        return out.nameList.size() - 1;
    }

    std::string_view text;
    Lexer lexer;
    Token token;
    BreakpointCondition& out;
};

BreakpointCondition BreakpointCondition::parse(std::string_view text) {
    BreakpointCondition condition;
    // A blank text returns before the parser runs, which would otherwise report a missing operand.
    // The condition has no nodes and therefore always holds.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return condition;
    ConditionParser parser(text, condition);
    try {
        parser.parseWhole();
    } catch (const ConditionFault& fault) {
        // Starts from a new object, so that nodes, operands and names gathered before the fault
        // are dropped and only the message is returned.
        BreakpointCondition failed;
        failed.problem = "Condition: " + fault.what + " at column " + parser.column(fault.offset);
        return failed;
    }
    return condition;
}

}  // namespace orvreplay
