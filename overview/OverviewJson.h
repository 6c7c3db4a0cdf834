#pragma once
// The overview as compact JSON text, the same text the page embeds. The
// README lists its fields; recorded texts are made valid UTF-8 and escaped.

#include <string>

#include "overview/Overview.h"

namespace qxoverview {

std::string overviewJson(const Overview& overview);

}  // namespace qxoverview
