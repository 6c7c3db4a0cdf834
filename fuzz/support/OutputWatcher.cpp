#include "fuzz/support/OutputWatcher.h"

#include <cstdlib>

#include "fuzz/support/FuzzProcess.h"

namespace qxfuzz {
namespace {

const std::string kLengthHeader = "Content-Length: ";
const std::string kHeaderEnd = "\r\n\r\n";
// More digits than any body this process could hold.
constexpr std::size_t kMostLengthDigits = 12;

// The body length a frame's header announces; requires the header to be
// exactly the one the output channel writes.
std::size_t announcedLength(const std::string& header) {
    require(header.compare(0, kLengthHeader.size(), kLengthHeader) == 0,
            "an output frame does not start with Content-Length");
    const std::string digits = header.substr(kLengthHeader.size());
    require(!digits.empty() && digits.size() <= kMostLengthDigits &&
                digits.find_first_not_of("0123456789") == std::string::npos,
            "an output frame's length is not a decimal number");
    return static_cast<std::size_t>(std::stoull(digits));
}

}  // namespace

OutputWatcher::OutputWatcher() {
    const char* path = std::getenv("QX_FUZZ_TRANSCRIPT");
    if (path != nullptr && *path != '\0') transcript.open(path, std::ios::app | std::ios::binary);
}

OutputWatcher::Counts OutputWatcher::counts() const {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

bool OutputWatcher::waitUntil(const std::function<bool(const Counts&)>& reached,
                              std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return reached(seen); });
}

std::vector<nlohmann::json> OutputWatcher::responsesSince(int first) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (first < 0 || static_cast<std::size_t>(first) >= answers.size()) return {};
    return std::vector<nlohmann::json>(answers.begin() + first, answers.end());
}

int OutputWatcher::overflow(int c) {
    if (c != traits_type::eof()) {
        const char one = static_cast<char>(c);
        xsputn(&one, 1);
    }
    return traits_type::not_eof(c);
}

std::streamsize OutputWatcher::xsputn(const char* text, std::streamsize n) {
    if (transcript.is_open()) transcript.write(text, n);
    pending.append(text, static_cast<std::size_t>(n));
    takeFrames();
    return n;
}

void OutputWatcher::takeFrames() {
    std::size_t at = 0;
    for (;;) {
        const std::size_t headerEnd = pending.find(kHeaderEnd, at);
        if (headerEnd == std::string::npos) break;
        const std::size_t length = announcedLength(pending.substr(at, headerEnd - at));
        const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
        if (pending.size() - bodyStart < length) break;
        const auto message = nlohmann::json::parse(pending.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                                                   pending.begin() + static_cast<std::ptrdiff_t>(bodyStart + length),
                                                   nullptr, /*allow_exceptions=*/false);
        require(message.is_object(), "an output frame's body is not a JSON object");
        record(message);
        at = bodyStart + length;
    }
    pending.erase(0, at);
}

void OutputWatcher::record(const nlohmann::json& message) {
    const auto type = message.find("type");
    require(type != message.end() && type->is_string(), "an output message has no type");
    const auto event = message.find("event");
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (*type == "response") {
            seen.responses += 1;
            answers.push_back(message);
        } else if (*type == "event" && event != message.end() && *event == "stopped") {
            seen.stops += 1;
        } else if (*type == "event" && event != message.end() && *event == "terminated") {
            seen.terminations += 1;
        }
    }
    changed.notify_all();
}

}  // namespace qxfuzz
