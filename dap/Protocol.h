#pragma once
// All protocol records and their JSON mapping.
#include "dap/ProtocolMessages.h"
#include "dap/ProtocolRequests.h"
#include "dap/ProtocolResponses.h"
#include "dap/ProtocolTypes.h"
