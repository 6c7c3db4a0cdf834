/*
 * Works in two passes: it gathers the hits of each logpoint, capped, as pairs of moment and batch
 * index, then sorts the pairs and formats them one by one through emit. The messages and the
 * counts of hits left out are indexed like the batch, so a pair's index leads to everything its
 * line needs.
 */
#include "replay/travel/Logpoints.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace orvreplay {

namespace {

constexpr std::int64_t kMillisPerDay = 24 * 60 * 60 * 1000;

// A message without fields reads no values.
class NoValues final : public MomentValues {
  public:
    std::shared_ptr<tableSymbol::Symbol> variable(const std::string&) const override {
        return nullptr;
    }
};

}  // namespace

std::string timeText(const Timestamp& timestamp) {
    if (!timestamp.isInteger) return std::string(timestamp.text);
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86399999, shown as 23:59:59.999. The hours thus stay within 0 to 23,
    // and the text fits the buffer.
    const std::int64_t ofDay = ((timestamp.millis % kMillisPerDay) + kMillisPerDay) % kMillisPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ofDay / 3600000),
                  static_cast<int>(ofDay / 60000 % 60), static_cast<int>(ofDay / 1000 % 60),
                  static_cast<int>(ofDay % 1000));
    return text;
}

void printLogpoints(BreakpointHits& hits, const std::vector<Logpoint>& batch,
                    const std::function<void(std::size_t, const std::string&)>& emit,
                    const std::atomic<bool>& cancel) {
    std::vector<LogMessage> messages;
    std::vector<std::pair<Moment, std::size_t>> shown;  // (moment, logpoint)
    std::vector<std::size_t> notShown(batch.size(), 0);
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Added even when it does not parse, to keep the indexes in step with the batch.
        messages.push_back(LogMessage::parse(batch[i].breakpoint.logMessage));
        // A message that does not parse was refused: it prints nothing.
        if (!messages.back().valid()) continue;
        const auto moments = hits.hitsOf(batch[i].source, batch[i].line, batch[i].breakpoint);
        // Checked before the list is used, so that a cancelled batch prints nothing from it.
        if (cancel) return;
        // The cap keeps the earliest hits: 10250 hits give 10000 lines and 250 counted as not
        // shown.
        const std::size_t count = std::min(moments.size(), kLogpointLines);
        notShown[i] = moments.size() - count;
        for (std::size_t k = 0; k < count; ++k) shown.emplace_back(moments[k], i);
    }
    // Pairs compare by moment and then by index, so logpoints that hit at the same moment print in
    // batch order.
    std::sort(shown.begin(), shown.end());
    // One walk per source whose messages read values; each goes forward,
    // as the lines come in timeline order.
    std::map<NameId, std::unique_ptr<SourceWalk>> walks;
    const NoValues none;
    std::size_t printed = 0;
    for (const auto& [moment, index] : shown) {
        // The flag is read at every 256th line, so up to 255 more lines may be emitted after it is
        // set.
        if (++printed % 256 == 0 && cancel) return;
        const MomentValues* values = &none;
        if (messages[index].readsValues()) {
            auto& walk = walks[batch[index].source];
            // Made when a message first needs it, then shared by all logpoints of that source.
            if (!walk) walk = hits.makeSourceWalk(batch[index].source);
            walk->moveTo(moment);
            values = &walk->values();
        }
        const std::string time = timeText(hits.recording().timestamp(moment));
        emit(index, "[" + time + "] " + messages[index].format(*values) + "\n");
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (notShown[i] == 0) continue;
        emit(i, "... " + std::to_string(notShown[i]) +
                    " more hits of this logpoint not shown (only the first " +
                    std::to_string(kLogpointLines) + " are)\n");
    }
}

}  // namespace orvreplay
