// The elements of one array or the members of one object, read with it.

#include "session/inspect/PropertyContainerReplay.h"

#include <utility>

namespace brisel::debug {

PropertyContainerReplay::PropertyContainerReplay(std::string name,
                                                 std::vector<std::shared_ptr<ObjectValue>> values,
                                                 std::shared_ptr<orvreplay::ReplayStackFrame> frame)
    : frame(std::move(frame)), values(std::move(values)), name(std::move(name)) {}

void PropertyContainerReplay::expand(VariableFactory& factory) {
    beginListing();
    reserveListing(values.size());
    for (const auto& value : values) appendValue(factory, frame, value);
}

}  // namespace brisel::debug
