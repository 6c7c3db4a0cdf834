#pragma once
// What an expression reads: the recorded variables visible at one moment in
// one frame. The replay state implements it for the moments a breakpoint's
// line ran, the session for the frames of a stop; an expression only looks,
// it never changes what it reads.

#include <memory>
#include <string>

#include "symbols/Symbol.h"

namespace orvreplay {

class MomentValues {
  public:
    virtual ~MomentValues() = default;
    // The variable a name denotes, looked up as a watch looks it up (the
    // name upper-cased: the frame's locals, then its source's variables,
    // each with one level of members); empty when none is visible.
    virtual std::shared_ptr<tableSymbol::Symbol> variable(const std::string& name) const = 0;
};

}  // namespace orvreplay
