// Parsing an expression: a descent parser over the lexer's tokens that
// builds a flat tree, stopping at the first fault with what is wrong and at
// which column (counted in characters from 1).

#include <algorithm>
#include <cctype>

#include "replay/conditions/Expression.h"
#include "replay/conditions/ExpressionLexer.h"

namespace orvreplay {

namespace {

// Parentheses, brackets, negations and minus signs nest at most this deep:
// deeper is no expression a person writes, and parsing recurses per level.
constexpr int kMaxNesting = 64;
// A tree is at most this deep (a chain of operators deepens it one by one,
// and evaluating it recurses per level).
constexpr int kMaxDepth = 256;
// A token quoted in an error message is cut to this many bytes.
constexpr std::size_t kQuotedTokenBytes = 24;

}  // namespace

// Thrown inside the parser only; parse() turns it into the expression's error.
struct ExpressionFault {
    // Worded without a position; parse() appends the column worked out from the byte offset.
    std::string what;
    std::size_t offset;
};

// Each parse method handles one level of precedence and calls the next tighter one: or, and, not,
// comparison, sum, product, minus, access, primary. Each returns the index of its node in
// out.nodes and leaves `token` on the first token it did not take. Children are added before their
// parent, so the root is the last node and a child's index is below its parent's.
class ExpressionParser {
  public:
    using Op = Expression::Op;
    using Node = Expression::Node;

    // Only views of the text are kept, so the caller's string must outlive the parser and stay
    // unchanged. The first token is read here because the parse methods expect one to be waiting.
    ExpressionParser(std::string_view text, std::string_view noun, Expression& out)
        : text(text), noun(noun), lexer(text), out(out) {
        advance();
    }

    void parseWhole() {
        parseOr(0);
        // A complete expression may be followed by leftovers, as in "a b" or "a = b = c"; without
        // this check they would be silently ignored.
        if (token.kind != TokenKind::End)
            throw ExpressionFault{"unexpected " + quote(token), token.offset};
    }

    std::string column(std::size_t offset) const {
        // Characters, not bytes: continuation bytes of UTF-8 are not counted.
        const auto before = text.substr(0, std::min(offset, text.size()));
        // With "é=?" and offset 3, the three bytes before hold two characters, so the column is 3.
        const auto count = std::count_if(before.begin(), before.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        return std::to_string(count + 1);
    }

  private:
    void advance() {
        // Must be taken before the token is replaced. Nodes end here, so blanks before the next
        // token stay out of their text.
        previousEnd = token.offset + token.spelling.size();
        token = lexer.next();
    }

    std::string quote(const Token& t) const {
        if (t.kind == TokenKind::End) return "end of the " + std::string(noun);
        std::string shown(t.spelling.substr(0, kQuotedTokenBytes));
        if (shown.size() < t.spelling.size()) shown += "...";
        return "'" + shown + "'";
    }

    void expect(TokenKind kind, const char* what) {
        if (token.kind != kind)
            throw ExpressionFault{std::string(what) + " expected", token.offset};
        advance();
    }

    // Called before going down a level, with the level being left: depths 0 to 63 may open
    // another, so the 65th nested parenthesis is refused.
    void deeper(int depth) const {
        if (depth >= kMaxNesting) throw ExpressionFault{"nested too deeply", token.offset};
    }

    // Adds a node whose text runs from `start` to the end of the last token.
    std::uint32_t add(Node node, std::size_t start) {
        node.offset = static_cast<std::uint32_t>(start);
        node.length = static_cast<std::uint32_t>(previousEnd - start);
        // A leaf has depth 1. Children already store their depth, so looking at the direct ones is
        // enough; left and right are read only for operators that use them.
        int below = 0;
        for (const std::uint32_t child : node.operands) below = std::max(below, depthOf(child));
        if (hasOperand(node.op)) below = std::max(below, depthOf(node.left));
        if (hasTwoOperands(node.op)) below = std::max(below, depthOf(node.right));
        node.depth = below + 1;
        // A sum of n terms is n deep, because each operator wraps the sum so far: 256 terms pass
        // and 257 fail.
        if (node.depth > kMaxDepth) throw ExpressionFault{"nested too deeply", start};
        out.nodes.push_back(std::move(node));
        return static_cast<std::uint32_t>(out.nodes.size() - 1);
    }

    int depthOf(std::uint32_t index) const { return out.nodes[index].depth; }

    static bool hasOperand(Op op) {
        return op == Op::Member || op == Op::Len || op == Op::Negate || op == Op::Not ||
               hasTwoOperands(op);
    }
    static bool hasTwoOperands(Op op) {
        // The range test relies on Op declaring its two-operand operators together from Add to
        // GreaterEqual; a new one placed outside would have its operands left out of the depth.
        return op == Op::Element || (op >= Op::Add && op <= Op::GreaterEqual);
    }

    std::uint32_t binary(Op op, std::uint32_t left, std::uint32_t right) {
        Node node;
        node.op = op;
        node.left = left;
        node.right = right;
        // The offset is passed by value, so it stays good when add() grows the node vector.
        return add(std::move(node), out.nodes[left].offset);
    }

    // A run of .AND. or .OR. is one node, so that a long run does not nest.
    std::uint32_t parseList(int depth, TokenKind separator) {
        const std::size_t start = token.offset;
        const auto operand = [&] {
            // Or takes And lists as its operands, which makes And bind tighter: "a .OR. b .AND. c"
            // is an Or of a and the And of b and c.
            return separator == TokenKind::Or ? parseList(depth, TokenKind::And) : parseNot(depth);
        };
        std::vector<std::uint32_t> operands{operand()};
        while (token.kind == separator) {
            advance();
            operands.push_back(operand());
        }
        // A lone operand gets no list node, so an expression without these operators passes
        // through unchanged.
        if (operands.size() == 1) return operands.front();
        Node node;
        node.op = separator == TokenKind::Or ? Op::Or : Op::And;
        node.operands = std::move(operands);
        return add(std::move(node), start);
    }

    std::uint32_t parseOr(int depth) { return parseList(depth, TokenKind::Or); }

    // Not sits above comparison, so a Not before "a = b" negates the comparison, not a. It
    // recurses for repeated Nots, hence the nesting check.
    std::uint32_t parseNot(int depth) {
        if (token.kind != TokenKind::Not) return parseComparison(depth);
        deeper(depth);
        const std::size_t start = token.offset;
        advance();
        Node node;
        node.op = Op::Not;
        node.left = parseNot(depth + 1);
        return add(std::move(node), start);
    }

    static Op compareOf(std::string_view spelling) {
        if (spelling == "=" || spelling == "==") return Op::Equal;
        if (spelling == "<") return Op::Less;
        if (spelling == "<=") return Op::LessEqual;
        if (spelling == ">") return Op::Greater;
        if (spelling == ">=") return Op::GreaterEqual;
        return Op::NotEqual;  // != <> #
    }

    // Takes at most one comparison, since there is no loop: in "a = b = c" the second "=" is left
    // for parseWhole to refuse. Both sides are sums, so a Not or a list there needs parentheses.
    std::uint32_t parseComparison(int depth) {
        const std::uint32_t left = parseSum(depth);
        if (token.kind != TokenKind::Compare) return left;
        const Op op = compareOf(token.spelling);
        advance();
        return binary(op, left, parseSum(depth));
    }

    std::uint32_t parseSum(int depth) {
        std::uint32_t left = parseProduct(depth);
        while (token.kind == TokenKind::Plus || token.kind == TokenKind::Minus) {
            const Op op = token.kind == TokenKind::Plus ? Op::Add : Op::Subtract;
            advance();
            // Wrapping what has been read so far groups from the left: 10 - 3 - 2 is (10 - 3) - 2,
            // which is 5.
            left = binary(op, left, parseProduct(depth));
        }
        return left;
    }

    std::uint32_t parseProduct(int depth) {
        std::uint32_t left = parseUnary(depth);
        while (token.kind == TokenKind::Star || token.kind == TokenKind::Slash) {
            const Op op = token.kind == TokenKind::Star ? Op::Multiply : Op::Divide;
            advance();
            left = binary(op, left, parseUnary(depth));
        }
        return left;
    }

    // Minus binds tighter than "*" but looser than access: "-a:b" negates the member b. As
    // parseProduct calls this for its right side too, "a * -b" needs no parentheses.
    std::uint32_t parseUnary(int depth) {
        if (token.kind != TokenKind::Minus) return parseAccess(depth);
        deeper(depth);
        const std::size_t start = token.offset;
        advance();
        Node node;
        node.op = Op::Negate;
        node.left = parseUnary(depth + 1);
        return add(std::move(node), start);
    }

    // Follows a chain from left to right, each step taking the previous node as its base: "a:b[1]"
    // is element 1 of member b of a.
    std::uint32_t parseAccess(int depth) {
        std::uint32_t base = parsePrimary(depth);
        while (token.kind == TokenKind::Colon || token.kind == TokenKind::OpenBracket) {
            if (token.kind == TokenKind::Colon) {
                advance();
                base = member(base, out.nodes[base].offset);
                continue;
            }
            deeper(depth);
            // Each index wraps the element before it, so "a[1,2]" builds the same nesting of
            // elements as "a[1][2]". Indexes are whole expressions, one level deeper.
            do {
                advance();  // '[' or ','
                base = binary(Op::Element, base, parseOr(depth + 1));
            } while (token.kind == TokenKind::Comma);
            expect(TokenKind::CloseBracket, "']'");
            // The element node was added before "]" was taken, so its text is stretched to include
            // it: for "a[1]" the length goes from 3 to 4.
            out.nodes[base].length =
                static_cast<std::uint32_t>(previousEnd - out.nodes[base].offset);
        }
        return base;
    }

    // The member named by the current token, of the object `base`.
    std::uint32_t member(std::uint32_t base, std::size_t start) {
        // NIL is the literal elsewhere, but after ":" it can only be a name, so a member may be
        // called NIL.
        if (token.kind != TokenKind::Name && token.kind != TokenKind::Nil)
            throw ExpressionFault{"a member name expected, found " + quote(token), token.offset};
        Node node;
        node.op = Op::Member;
        node.left = base;
        // The name must be copied before advance() replaces the token.
        node.text = token.text;
        advance();
        return add(std::move(node), start);
    }

    std::uint32_t parsePrimary(int depth) {
        const std::size_t start = token.offset;
        Node node;
        switch (token.kind) {
            case TokenKind::Open: {
                deeper(depth);
                advance();
                const std::uint32_t inner = parseOr(depth + 1);
                expect(TokenKind::Close, "')'");
                // Parentheses leave no node of their own; they show only in how the tree is
                // grouped.
                return inner;
            }
            case TokenKind::DoubleColon: {
                node.op = Op::Name;
                // "::x" becomes member x of the name SELF. The SELF node covers just the "::", and
                // the member starts at the same offset, so its text is "::x".
                node.text = "SELF";
                advance();
                return member(add(std::move(node), start), start);
            }
            case TokenKind::Name:
                return nameOrCall(depth);
            case TokenKind::Number:
                node.op = Op::Number;
                node.number = Decimal::read(token.spelling);
                if (!node.number)
                    throw ExpressionFault{"the number " + quote(token) + " is out of range",
                                          token.offset};
                break;
            case TokenKind::Text:
                node.op = Op::Text;
                node.text = token.text;
                break;
            case TokenKind::True:
                node.op = Op::True;
                break;
            case TokenKind::False:
                node.op = Op::False;
                break;
            case TokenKind::Nil:
                node.op = Op::Nil;
                break;
            default:
                throw badOperand();
        }
        // The one-token operands share this ending. Advancing first moves previousEnd to the end
        // of the token, which add() needs for the length.
        advance();
        return add(std::move(node), start);
    }

    // A name, or LEN(...); no other name calls anything.
    std::uint32_t nameOrCall(int depth) {
        // Copied because advance() overwrites the token, while the name is still needed for the
        // node and the messages.
        const Token name = token;
        advance();
        Node node;
        // Only a following "(" makes a call, so variables named LEN or HISTORY can still be read.
        if (token.kind != TokenKind::Open) {
            node.op = Op::Name;
            node.text = name.text;
            return add(std::move(node), name.offset);
        }
        if (name.text == "HISTORY")
            throw ExpressionFault{"history(...) can only be the whole expression", name.offset};
        if (name.text != "LEN")
            throw ExpressionFault{quote(name) + " is no function (LEN is the only one)",
                                  name.offset};
        deeper(depth);
        advance();
        node.op = Op::Len;
        node.left = parseOr(depth + 1);
        expect(TokenKind::Close, "')'");
        return add(std::move(node), name.offset);
    }

    // Picks the most telling message. A Bad token beginning with a quote is an unclosed text,
    // another Bad token is a stray character, and a good token merely stands where an operand
    // should, as the end does in "a +".
    ExpressionFault badOperand() const {
        const char first = token.spelling.empty() ? ' ' : token.spelling.front();
        if (token.kind == TokenKind::Bad && (first == '\'' || first == '"'))
            return {"the text that starts here is not closed", token.offset};
        if (token.kind == TokenKind::Bad) return {"unexpected " + quote(token), token.offset};
        return {"an operand expected, found " + quote(token), token.offset};
    }

    std::string_view text;
    std::string_view noun;
    ExpressionLexer lexer;
    // The token being looked at, read but not yet taken.
    Token token;
    std::size_t previousEnd = 0;  // where the last token taken ends
    Expression& out;
};

Expression Expression::parse(std::string_view text, std::string_view noun) {
    Expression expression;
    // A blank text, the empty one included, gives an expression without nodes and without an
    // error.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return expression;
    expression.source = std::string(text);
    // The parser reads the expression's own copy of the text, so `source` must be set before this
    // and left alone while parsing.
    ExpressionParser parser(expression.source, noun, expression);
    try {
        parser.parseWhole();
    } catch (const ExpressionFault& fault) {
        // A fresh object drops the nodes built before the fault; only the text and the message are
        // kept.
        Expression failed;
        failed.source = expression.source;
        failed.problem = fault.what + " at column " + parser.column(fault.offset);
        return failed;
    }
    return expression;
}

bool Expression::isAccessPath() const {
    if (!valid() || nodes.empty()) return false;
    // The last node is the root. Following left leads through members and elements to the base, so
    // "a[i + 1]:b" qualifies whatever its index is, while "LEN(a)" and "a + b" do not.
    std::uint32_t at = static_cast<std::uint32_t>(nodes.size() - 1);
    while (nodes[at].op == Op::Member || nodes[at].op == Op::Element) at = nodes[at].left;
    return nodes[at].op == Op::Name;
}

}  // namespace orvreplay
