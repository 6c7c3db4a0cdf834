// The one value an evaluate request produced.

#include "session/inspect/EvaluateContainerReplay.h"

#include <utility>

namespace brisel::debug {

// In the initializers the bare names inside std::move are the parameters, so the container takes
// over the caller's copies without another reference count.
EvaluateContainerReplay::EvaluateContainerReplay(std::string name,
                                                 std::shared_ptr<ObjectValue> value,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame)
    : frame(std::move(frame)), value(std::move(value)), name(std::move(name)) {}

// No evaluate name is passed to appendValue here.
void EvaluateContainerReplay::expand(VariableFactory& factory) {
    beginListing();
    appendValue(factory, frame, value);
}

}  // namespace brisel::debug
