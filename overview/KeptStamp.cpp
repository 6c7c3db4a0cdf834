#include "overview/KeptStamp.h"

#include "common/Utf8Text.h"
#include "replay/timeline/TimestampText.h"

namespace qxoverview {
namespace {

// The longest prefix of valid UTF-8 text within limit bytes.
std::string cutAtCharacter(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the start of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

void KeptStamp::keep(const orvreplay::Timestamp& stamp) {
    isInteger = stamp.isInteger;
    millis = stamp.millis;
    // assign reuses the buffer: a run of text stamps allocates rarely.
    text.assign(stamp.isInteger ? std::string_view() : stamp.text);
}

OverviewTime KeptStamp::shown() const {
    OverviewTime time;
    time.recorded = recorded();
    if (!time.recorded) return time;
    time.isMillis = isInteger;
    time.millis = millis;
    orvreplay::Timestamp stamp;
    stamp.isInteger = isInteger;
    stamp.millis = millis;
    stamp.text = text;
    time.text =
        cutAtCharacter(textutil::toValidUtf8(orvreplay::timestampText(stamp)), kTimeTextLimit);
    return time;
}

std::optional<std::int64_t> durationBetween(const OverviewTime& from, const OverviewTime& to) {
    if (!from.isMillis || !to.isMillis) return std::nullopt;
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(to.millis, from.millis, &difference)) return std::nullopt;
    return difference;
}

}  // namespace qxoverview
