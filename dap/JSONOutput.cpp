#include "dap/JSONOutput.h"

#include <string_view>
#include <utility>

#include "common/Utf8Text.h"

namespace vscode_debug {
namespace {

// A copy of the value with every string and key made valid UTF-8.
nlohmann::json withValidUtf8(const nlohmann::json& value) {
    if (value.is_string()) return textutil::toValidUtf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const auto& item : value) copy.push_back(withValidUtf8(item));
        return copy;
    }
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            copy[textutil::toValidUtf8(it.key())] = withValidUtf8(it.value());
        return copy;
    }
    return value;
}

// The binary subtype that marks JSON text already written (writtenJson).
constexpr std::uint64_t kWrittenJsonSubtype = 0x4a53;
// Stands in the message for such a member while the rest is written: a NUL
// that dump writes as "\u0000", which no other text of the message holds.
const char kPlaceholder[] = "\x00written-json\x00";
const char kWrittenPlaceholder[] = "\"\\u0000written-json\\u0000\"";

bool isWrittenPiece(const nlohmann::json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kWrittenJsonSubtype;
}

// Written JSON is an array of its pieces, each a binary of that subtype.
bool isWrittenJson(const nlohmann::json& value) {
    return value.is_array() && !value.empty() && isWrittenPiece(value.front());
}

// The message's "body" member given as text, or none.
const nlohmann::json* writtenMemberOf(const nlohmann::json& message) {
    if (!message.is_object()) return nullptr;
    const auto body = message.find("body");
    if (body == message.end() || !body->is_object()) return nullptr;
    for (const auto& member : *body)
        if (isWrittenJson(member)) return &member;
    return nullptr;
}

// The message's text before and after its written member: the message
// written with the placeholder in the member's place (copied without it).
std::pair<std::string, std::string> textAround(const nlohmann::json& message) {
    nlohmann::json shell = nlohmann::json::object();
    for (auto it = message.begin(); it != message.end(); ++it) {
        if (it.key() != "body") {
            shell[it.key()] = it.value();
            continue;
        }
        nlohmann::json& body = shell["body"] = nlohmann::json::object();
        for (auto member = it->begin(); member != it->end(); ++member)
            body[member.key()] =
                isWrittenJson(member.value())
                    ? nlohmann::json(std::string(kPlaceholder, sizeof(kPlaceholder) - 1))
                    : member.value();
    }
    std::string text = JSONOutput::serialize(shell);
    const std::size_t at = text.find(kWrittenPlaceholder);
    if (at == std::string::npos) return {std::move(text), std::string()};
    std::string after = text.substr(at + sizeof(kWrittenPlaceholder) - 1);
    text.resize(at);
    return {std::move(text), std::move(after)};
}

// "Content-Length: " and twenty digits and the blank line: room enough for
// any frame's header.
constexpr std::size_t kLongestHeader = 40;

std::string_view textOf(const nlohmann::json& piece) {
    const auto& bytes = piece.get_binary();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::size_t lengthOf(const nlohmann::json& written) {
    std::size_t length = 0;
    for (const auto& piece : written) length += textOf(piece).size();
    return length;
}

bool isValidUtf8Text(const nlohmann::json& written) {
    for (const auto& piece : written)
        if (!textutil::isValidUtf8(textOf(piece))) return false;
    return true;
}

}  // namespace

JSONOutput::JSONOutput(std::ostream& outStream, std::ostream& logStream)
    : outStream(outStream), logStream(logStream) {}

void JSONOutput::log(const std::string& text) {
    std::lock_guard<std::mutex> lock(streamMutex);
    logStream << text;
    logStream.flush();
}

std::string JSONOutput::createJsonRpc(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string JSONOutput::createJsonRpc(const nlohmann::json& value) {
    return createJsonRpc(serialize(value));
}

nlohmann::json JSONOutput::writtenJson(std::vector<std::vector<std::uint8_t>> pieces) {
    nlohmann::json written = nlohmann::json::array();
    for (auto& piece : pieces)
        written.push_back(nlohmann::json::binary(std::move(piece), kWrittenJsonSubtype));
    if (written.empty()) written.push_back(nlohmann::json::binary({}, kWrittenJsonSubtype));
    return written;
}

std::string JSONOutput::serialize(const nlohmann::json& value) {
    if (const nlohmann::json* written = writtenMemberOf(value)) {
        auto [before, after] = textAround(value);
        for (const auto& piece : *written) before.append(textOf(piece));
        return before.append(after);
    }
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        // The only type error dump raises is text that is not valid UTF-8.
        return withValidUtf8(value).dump();
    }
}

void JSONOutput::writeMessage(const std::string& body) {
    // JSON escapes are ASCII, so converting stray bytes keeps the text JSON.
    if (!textutil::isValidUtf8(body)) {
        writeMessage(textutil::toValidUtf8(body));
        return;
    }
    // The header, then the body itself: a large body is never copied into
    // a frame of its own.
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::lock_guard<std::mutex> lock(streamMutex);
    outStream << header << body;
    outStream.flush();
}

// A message with a written member goes out piece by piece, its written
// text never copied into a body of its own.
void JSONOutput::writeMessage(const nlohmann::json& value) {
    const nlohmann::json* written = writtenMemberOf(value);
    if (written == nullptr) {
        writeMessage(serialize(value));
        return;
    }
    if (!isValidUtf8Text(*written)) {
        writeMessage(serialize(value));
        return;
    }
    const auto [before, after] = textAround(value);
    const std::size_t length = before.size() + lengthOf(*written) + after.size();
    const std::string header = "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    std::lock_guard<std::mutex> lock(streamMutex);
    outStream << header << before;
    for (const auto& piece : *written) {
        const std::string_view text = textOf(piece);
        outStream.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    outStream << after;
    outStream.flush();
}

void JSONOutput::writeMessages(const std::vector<std::string>& bodies) {
    std::string frames;
    std::size_t length = 0;
    for (const std::string& body : bodies) length += body.size() + kLongestHeader;
    frames.reserve(length);
    // Each body is appended where it lies: only one not valid UTF-8 is
    // copied, to be converted.
    for (const std::string& body : bodies) {
        if (!textutil::isValidUtf8(body)) {
            frames += createJsonRpc(textutil::toValidUtf8(body));
            continue;
        }
        frames.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
        frames += body;
    }
    std::lock_guard<std::mutex> lock(streamMutex);
    outStream << frames;
    outStream.flush();
}

}  // namespace vscode_debug
