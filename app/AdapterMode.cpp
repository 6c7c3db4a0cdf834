#include <iostream>
#include <limits>

#include "app/Modes.h"

namespace qxapp {

// Placeholder until the protocol loop is wired in: consumes stdin to its end.
int runAdapterMode() {
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

}  // namespace qxapp
