#include "replay/engine/FrameValues.h"

namespace orvreplay {

// As ReplayStackFrame::getExpressionValueInFrame, for a name already upper-cased.
std::shared_ptr<tableSymbol::Symbol> FrameValues::variable(const std::string& name) const {
    SymbolProvider* provider = frame.getEmulator();
    if (provider == nullptr) return nullptr;
    return provider->evalExpressionInFrame(name, frame.getFrameLevel(), frame.getSourceName());
}

}  // namespace orvreplay
