/*
 * Takes the adapter's output as a stream buffer, cuts it into frames and checks each one. Bytes
 * gather in pending until a frame is whole; its body then goes through a streaming JSON check that
 * picks out a few top-level members, and a response is kept as well as counted. Writers touch
 * pending without the mutex, while counts and kept responses change under it, and waiters are
 * woken afterwards. Response numbers run over the watcher's whole life, so a caller notes the
 * count before a request and asks for what came since.
 */
#include "fuzz/support/OutputWatcher.h"

#include <algorithm>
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
    // The digit limit keeps the value below 10^12, so stoull cannot overflow. A second header line
    // fails here too, because it would be part of digits: "42" passes, "42\r\nX: 1" does not.
    require(!digits.empty() && digits.size() <= kMostLengthDigits &&
                digits.find_first_not_of("0123456789") == std::string::npos,
            "an output frame's length is not a decimal number");
    return static_cast<std::size_t>(std::stoull(digits));
}

// Validates a message and keeps the strings of its top-level "type" and
// "event" members, without building the document: most messages are only
// counted.
class MessageFields : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::string type;
    std::string event;
    OutputWatcher::Answer answer;  // "command" and "success" of a response
    bool isObject = false;

    bool null() override { return value(); }
    bool boolean(bool flag) override {
        // Depth 1 is directly inside the top-level object, so a "success" nested in a response's
        // body is ignored.
        if (depth == 1 && currentKey == "success") answer.success = flag;
        return value();
    }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool string(string_t& text) override {
        if (depth == 1 && currentKey == "type") type = text;
        if (depth == 1 && currentKey == "event") event = text;
        if (depth == 1 && currentKey == "command") answer.command = text;
        return value();
    }
    bool start_object(std::size_t) override {
        // Only an object at the root sets the flag; a root array also raises depth to 1 but leaves
        // isObject false.
        if (depth++ == 0) isObject = true;
        return value();
    }
    bool key(string_t& name) override {
        if (depth == 1) currentKey = name;
        return true;
    }
    bool end_object() override { return --depth >= 0; }
    bool start_array(std::size_t) override {
        ++depth;
        return value();
    }
    bool end_array() override { return --depth >= 0; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    bool value() {
        if (depth == 1) currentKey.clear();
        return true;
    }
    int depth = 0;
    std::string currentKey;
};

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
    // The predicate runs with the mutex held, so it must read the counts it is given and not call
    // counts(), which would lock again. It is tested before the first wait, so a state already
    // reached returns at once.
    return changed.wait_for(lock, timeout, [&] { return reached(seen); });
}

std::vector<nlohmann::json> OutputWatcher::responsesSince(int first) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<nlohmann::json> parsed;
    // Turns a lifetime number into an index of answers: with 3 forgotten, first 5 gives index 2,
    // and first 1 gives 0.
    const int kept = std::max(first, forgotten) - forgotten;
    for (std::size_t i = static_cast<std::size_t>(kept); i < answers.size(); ++i)
        parsed.push_back(nlohmann::json::parse(answers[i]));
    return parsed;
}

std::vector<OutputWatcher::Answer> OutputWatcher::answersSince(int first) const {
    std::lock_guard<std::mutex> lock(mutex);
    const int kept = std::max(first, forgotten) - forgotten;
    // The clamp makes a first beyond the newest response yield an empty range instead of an
    // iterator past the end.
    return std::vector<Answer>(outcomes.begin() + std::min<std::ptrdiff_t>(kept, outcomes.size()),
                               outcomes.end());
}

void OutputWatcher::forgetResponses() {
    std::lock_guard<std::mutex> lock(mutex);
    // Keeps forgotten + answers.size() equal to seen.responses, so numbers taken before this call
    // still mean the same responses.
    forgotten += static_cast<int>(answers.size());
    answers.clear();
    outcomes.clear();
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
        // The body is still incomplete: at stays on this frame's header, and the next write parses
        // it again from there.
        if (pending.size() - bodyStart < length) break;
        const std::string body = pending.substr(bodyStart, length);
        MessageFields fields;
        const bool valid =
            nlohmann::json::sax_parse(body, &fields, nlohmann::json::input_format_t::json,
                                      /*strict=*/true);
        require(valid && fields.isObject, "an output frame's body is not a JSON object");
        record(fields.type, fields.event, std::move(fields.answer), body);
        // For a 16-byte body the header ends at 18, the body starts at 22 and the next frame at
        // 38.
        at = bodyStart + length;
    }
    pending.erase(0, at);
}

void OutputWatcher::record(const std::string& type, const std::string& event, Answer answer,
                           const std::string& body) {
    // A "type" that is absent or not a string also arrives here empty.
    require(!type.empty(), "an output message has no type");
    {
        // One lock covers the count and both vectors, so a reader never sees an answer without its
        // outcome.
        std::lock_guard<std::mutex> lock(mutex);
        if (type == "response") {
            seen.responses += 1;
            answers.push_back(body);
            outcomes.push_back(std::move(answer));
        } else if (type == "event" && event == "stopped") {
            seen.stops += 1;
        } else if (type == "event" && event == "terminated") {
            seen.terminations += 1;
        }
    }
    changed.notify_all();
}

}  // namespace qxfuzz
