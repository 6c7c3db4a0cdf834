#pragma once
// The elements of one array or the members of one object, read from its
// symbol each time the editor lists them, never with the parent that shows
// the value (time travel: its reference goes stale when the replay moves, so
// what it lists is the stop's). A page of an array's elements reads those
// elements only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/inspect/EvaluateNames.h"
#include "session/inspect/VariableContainerReplay.h"
#include "symbols/BaseScope.h"

namespace brisel::debug {

class ChildrenContainerReplay : public VariableContainerReplay {
  public:
    // path: the expression that names the value in the frame, from which its
    // children's are made; none when no expression does (a past value).
    ChildrenContainerReplay(std::shared_ptr<ObjectValue> value,
                            std::shared_ptr<orvreplay::ReplayStackFrame> frame,
                            std::optional<std::string> path = std::nullopt);

    void expand(VariableFactory& factory) override;
    // An array's elements are its indexed children, an object's members its
    // named ones.
    void expandPage(VariableFactory& factory, const VariablesPage& page) override;

    const std::shared_ptr<ObjectValue>& getValue() const { return value; }
    const std::optional<std::string>& getPath() const { return path; }

  private:
    // Adds the variables of the children to the listing.
    void list(VariableFactory& factory, const std::vector<std::shared_ptr<ObjectValue>>& children);
    // Lists the elements from first, count of them; a chunk at a time when
    // the listing streams.
    void listElements(VariableFactory& factory, std::size_t first, std::size_t count);
    // Adds the variables of a chunk of the elements; names: their
    // evaluateNames, if they are given.
    void listChunk(VariableFactory& factory,
                   const std::vector<tableSymbol::BaseScope::Listed>& chunk, ElementNames* names);

    std::shared_ptr<ObjectValue> value;
    std::shared_ptr<orvreplay::ReplayStackFrame> frame;
    std::optional<std::string> path;
};

// Arrays of up to this many elements are listed whole; a longer one tells
// the editor its element count, so that it asks for pages.
constexpr std::size_t kElementsListedWhole = 100;

// What a variable or an evaluate result says of the children of its value:
// an array longer than kElementsListedWhole its element count (indexed), an
// object the number of its members (named); 0 says nothing.
struct ChildCounts {
    int named = 0;
    int indexed = 0;
};
ChildCounts childCountsOf(const ObjectValue& value);

}  // namespace brisel::debug
