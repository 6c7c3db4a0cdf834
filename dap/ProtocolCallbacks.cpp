/*
 * Fills the three failure fields that the Response serializer turns into success, message and
 * body.error.
 */
#include "dap/ProtocolCallbacks.h"

namespace vscode_debug {

void ProtocolCallbacks::PrepareErrorResponse(Response& response, int id, const std::string& text) {
    response.success = false;
    response.message = text;
    response.errorId = id;
}

}  // namespace vscode_debug
