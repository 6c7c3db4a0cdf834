#pragma once
// The values an expression reads in one frame of a stop: what a watch in
// that frame names (the frame's own function's locals, then its source's
// variables, each with one level of members), asked of the engine that
// stands at the stop.

#include <memory>
#include <string>

#include "replay/conditions/MomentValues.h"
#include "symbols/ReplayStackFrame.h"

namespace orvreplay {

class FrameValues final : public MomentValues {
  public:
    // The frame must outlive this view of it; its provider answers (none:
    // nothing is visible).
    explicit FrameValues(const ReplayStackFrame& frame) : frame(frame) {}

    std::shared_ptr<tableSymbol::Symbol> variable(const std::string& name) const override;

  private:
    const ReplayStackFrame& frame;
};

}  // namespace orvreplay
