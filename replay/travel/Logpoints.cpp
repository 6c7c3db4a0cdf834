#include "replay/travel/Logpoints.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/TrimmedText.h"
#include "symbols/ReplayStackFrame.h"

namespace orvreplay {

namespace {

constexpr std::int64_t kMillisPerDay = 24 * 60 * 60 * 1000;

}  // namespace

LogMessage LogMessage::parse(std::string_view text) {
    LogMessage message;
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty()) message.parts.push_back(Part{false, std::move(literal)});
        literal.clear();
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const bool doubled = at + 1 < text.size() && text[at + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            literal += c;
            ++at;
            continue;
        }
        const std::size_t close = c == '{' ? text.find('}', at + 1) : std::string_view::npos;
        const auto name = close == std::string_view::npos
                              ? std::string_view()
                              : textutil::trimmed(text.substr(at + 1, close - at - 1));
        if (name.empty()) {
            literal += c;
            continue;
        }
        flush();
        message.parts.push_back(
            Part{true, ReplayStackFrame::normalizeWatchName(std::string(name))});
        at = close;
    }
    flush();
    return message;
}

bool LogMessage::readsNames() const {
    return std::any_of(parts.begin(), parts.end(), [](const Part& part) { return part.isName; });
}

std::string timeText(const Timestamp& timestamp) {
    if (!timestamp.isInteger) return std::string(timestamp.text);
    const std::int64_t ofDay = ((timestamp.millis % kMillisPerDay) + kMillisPerDay) % kMillisPerDay;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ofDay / 3600000),
                  static_cast<int>(ofDay / 60000 % 60), static_cast<int>(ofDay / 1000 % 60),
                  static_cast<int>(ofDay % 1000));
    return text;
}

void printLogpoints(BreakpointHits& hits, const std::vector<Logpoint>& batch,
                    const std::function<void(std::size_t, const std::string&)>& emit) {
    std::vector<LogMessage> messages;
    std::vector<std::pair<Moment, std::size_t>> shown;  // (moment, logpoint)
    std::vector<std::size_t> notShown(batch.size(), 0);
    bool readsNames = false;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        messages.push_back(LogMessage::parse(batch[i].breakpoint.logMessage));
        readsNames = readsNames || messages.back().readsNames();
        const auto moments = hits.hitsOf(batch[i].source, batch[i].line, batch[i].breakpoint);
        const std::size_t count = std::min(moments.size(), kLogpointLines);
        notShown[i] = moments.size() - count;
        for (std::size_t k = 0; k < count; ++k) shown.emplace_back(moments[k], i);
    }
    std::sort(shown.begin(), shown.end());
    std::optional<ScratchState> state;
    if (readsNames && !shown.empty()) hits.makeScratch(state);
    const auto watch = [&](const std::string& name) { return state->watch(name); };
    for (const auto& [moment, index] : shown) {
        if (state) state->moveTo(moment);
        const std::string time = timeText(hits.recording().timestamp(moment));
        emit(index, "[" + time + "] " + messages[index].format(watch) + "\n");
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (notShown[i] == 0) continue;
        emit(i, "... " + std::to_string(notShown[i]) +
                    " more hits of this logpoint not shown (only the first " +
                    std::to_string(kLogpointLines) + " are)\n");
    }
}

}  // namespace orvreplay
