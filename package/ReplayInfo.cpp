#include "package/ReplayInfo.h"

namespace orvreplay {

// Placeholder until package extraction lands: no report.
std::string getReplayInfo(std::string) { return std::string(); }

}  // namespace orvreplay
