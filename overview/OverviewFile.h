#pragma once
// Writes a report file whole or not at all: the text goes to a fresh file
// beside the target, which is renamed over the target once it is complete,
// so a reader never sees half a page and a failure leaves nothing behind.

#include <string>

namespace qxoverview {

// Throws OverviewError, naming the path, when the file cannot be written.
void writeWholeFile(const std::string& path, const std::string& text);

}  // namespace qxoverview
