#pragma once
// A hit condition: which of the moments where a breakpoint's condition
// holds, counted from 1 in timeline order, are its hits. "N" or "==N" the
// N-th only; ">N", ">=N", "<N", "<=N"; "%N" every N-th. A blank text takes
// every one.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvreplay {

class HitCondition {
  public:
    static HitCondition parse(std::string_view text);

    bool empty() const { return op == Op::Any && problem.empty(); }
    bool valid() const { return problem.empty(); }
    // What is wrong and where, e.g. "Hit condition: a number expected at
    // column 3"; empty when the text parses.
    const std::string& error() const { return problem; }

    bool accepts(std::size_t count) const;
    // The smallest accepted count from `count` on (count >= 1); 0 when none.
    std::size_t firstFrom(std::size_t count) const;
    // The largest accepted count up to `count`; 0 when none.
    std::size_t lastUpTo(std::size_t count) const;

  private:
    enum class Op { Any, Equal, Greater, GreaterEqual, Less, LessEqual, Every };
    Op op = Op::Any;
    std::size_t n = 0;
    std::string problem;
};

}  // namespace orvreplay
