#include "dap/JSONOutput.h"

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

std::string JSONOutput::serialize(const nlohmann::json& value) {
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

void JSONOutput::writeMessage(const nlohmann::json& value) { writeMessage(serialize(value)); }

void JSONOutput::writeMessages(const std::vector<std::string>& bodies) {
    std::string frames;
    for (const std::string& body : bodies)
        frames += createJsonRpc(textutil::isValidUtf8(body) ? body : textutil::toValidUtf8(body));
    std::lock_guard<std::mutex> lock(streamMutex);
    outStream << frames;
    outStream.flush();
}

}  // namespace vscode_debug
