#pragma once
// How a moment's time stamp is shown to the user: an integer time stamp is
// milliseconds since the epoch, shown as UTC HH:MM:SS.mmm; any other time
// stamp as its text.

#include <string>

#include "replay/timeline/Timeline.h"

namespace orvreplay {

std::string timestampText(const Timestamp& timestamp);

}  // namespace orvreplay
