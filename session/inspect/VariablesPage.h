#pragma once
// Which children of a reference a variables request asks for (time travel):
// a page of all of them, only the named ones, or a page of the indexed ones
// (the elements of an array, by their position in its listing).

#include <cstddef>
#include <cstdint>

#include "dap/ProtocolRequests.h"

namespace brisel::debug {

struct VariablesPage {
    enum class Filter { All, Named, Indexed };

    Filter filter = Filter::All;
    // All and Indexed: the position of the first child (of the whole listing,
    // or among the elements), and how many from there (SIZE_MAX: all the rest).
    std::size_t start = 0;
    std::size_t count = SIZE_MAX;
};

// Reads filter, start and count of a variables request: no filter lists
// every child from start, "named" the named children, "indexed" the elements
// from start; count of them (0 or absent: all the rest). Throws std::invalid_argument
// saying what is wrong for a negative start or count or another filter.
VariablesPage variablesPageOf(const vscode_debug::VariablesArguments& arguments);

}  // namespace brisel::debug
