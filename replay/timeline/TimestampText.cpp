/*
 * Turns a time stamp into display text, dropping the day from an integer one and copying the text
 * of any other.
 */
#include "replay/timeline/TimestampText.h"

#include <cstdio>

namespace orvreplay {

std::string timestampText(const Timestamp& timestamp) {
    if (!timestamp.isInteger) return std::string(timestamp.text);
    constexpr std::int64_t kDayMillis = 24LL * 60 * 60 * 1000;
    // The time of day, also before the epoch.
    std::int64_t ofDay = timestamp.millis % kDayMillis;
    // The remainder takes the sign of the dividend: -1 ms leaves -1, which becomes 86399999 and
    // shows as 23:59:59.999.
    if (ofDay < 0) ofDay += kDayMillis;
    const auto hours = static_cast<int>(ofDay / 3600000);
    const auto minutes = static_cast<int>(ofDay / 60000 % 60);
    const auto seconds = static_cast<int>(ofDay / 1000 % 60);
    const auto millis = static_cast<int>(ofDay % 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", hours, minutes, seconds, millis);
    return text;
}

}  // namespace orvreplay
