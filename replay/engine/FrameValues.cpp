/*
 * Passes an expression's name lookup on to the frame it reads.
 */
#include "replay/engine/FrameValues.h"

namespace orvreplay {

std::shared_ptr<tableSymbol::Symbol> FrameValues::variable(const std::string& name) const {
    return frame.symbolInFrame(name);
}

}  // namespace orvreplay
