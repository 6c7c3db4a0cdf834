#pragma once
// What a value history (history(EXPR)) and a data breakpoint follow: the
// recorded variable, member or element behind an access path (A, A:B, A[i]
// and chains of them) at a stop, with the path as the expression reached it.
// Names without a value read NIL there, as in conditions; anything but an
// access path is refused, saying that only a variable, member or element
// has a history.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "replay/conditions/MomentValues.h"
#include "replay/timeline/ValueChanges.h"

namespace orvreplay {

struct RecordedTarget {
    int variableId = -1;
    std::string path;     // "OCUSTOMER:CNAME", "AITEMS[2]"
    std::string refusal;  // why there is none; empty when found
    bool found() const { return refusal.empty(); }
};

// The EXPR of a text "history(EXPR)" (the word in any case, blanks around
// ignored); empty when the text is no such call.
std::optional<std::string> historyArgument(std::string_view text);

RecordedTarget recordedTarget(std::string_view expression, const MomentValues& values,
                              const ValueChanges& changes);
// The same, asking `recorded` whether the recording has rows of the
// variable reached (the index of one variable is built once it is known).
RecordedTarget recordedTarget(std::string_view expression, const MomentValues& values,
                              const std::function<bool(int)>& recorded);

}  // namespace orvreplay
