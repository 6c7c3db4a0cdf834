#pragma once
// The framed output channel: the only way a protocol message reaches the
// editor, and the place where the protocol layer's diagnostics go.

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "dap/Logger.h"

namespace vscode_debug {

class JSONOutput : public Logger {
  public:
    // Messages go to outStream (stdout), diagnostic text to logStream (stderr).
    JSONOutput(std::ostream& outStream, std::ostream& logStream);

    // Writes the text as given, with no newline added.
    void log(const std::string& text) override;

    static std::string createJsonRpc(const std::string& body);
    static std::string createJsonRpc(const nlohmann::json& value);
    // Compact text with keys in byte order. Strings that are not valid UTF-8
    // are converted (Windows-1252 fallback) instead of failing. A member of
    // the message's "body" made by writtenJson is written as its text.
    static std::string serialize(const nlohmann::json& value);
    // A value that stands for JSON text already written (valid UTF-8, by
    // serialize), in pieces that follow one another: a member of a
    // message's "body" given so goes out as that text. A listing of a
    // million variables is thus written one variable at a time, and never
    // held as one JSON tree nor copied whole.
    static nlohmann::json writtenJson(std::vector<std::vector<std::uint8_t>> pieces);

    void writeMessage(const std::string& body);
    void writeMessage(const nlohmann::json& value);
    // Writes the bodies as consecutive frames with one write and one flush,
    // nothing from another thread between them.
    void writeMessages(const std::vector<std::string>& bodies);

  private:
    std::ostream& outStream;
    std::ostream& logStream;
    // Held for the whole of each write-and-flush on either stream, so frames
    // written by the request thread and the replay thread never interleave.
    std::mutex streamMutex;
};

}  // namespace vscode_debug
