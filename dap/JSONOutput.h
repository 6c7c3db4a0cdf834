#pragma once
// The framed output channel: the only way a protocol message reaches the
// editor, and the place where the protocol layer's diagnostics go.

#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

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
    // are converted (Windows-1252 fallback) instead of failing.
    static std::string serialize(const nlohmann::json& value);

    void writeMessage(const std::string& body);
    void writeMessage(const nlohmann::json& value);

    void showMessage(int type, const std::string& text);
    void showErrorMessage(const std::string& text);
    void showWarningMessage(const std::string& text);
    void showInfoMessage(const std::string& text);
    void showLogMessage(const std::string& text);
    void logMessage(int type, const std::string& text);
    void logErrorMessage(const std::string& text);
    void logWarningMessage(const std::string& text);
    void logInfoMessage(const std::string& text);

  private:
    void writeNotification(const char* method, int type, const std::string& text);

    std::ostream& outStream;
    std::ostream& logStream;
    // Held for the whole of each write-and-flush on either stream, so frames
    // written by the request thread and the replay thread never interleave.
    std::mutex streamMutex;
};

}  // namespace vscode_debug
