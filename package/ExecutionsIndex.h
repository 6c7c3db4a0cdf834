#pragma once
// The executions index "EXECUTIONSINFO.TXT" of an unpacked replay package:
// one JSON object whose members named "Execution(...)" describe the recorded
// executions.

#include <string>

#include "package/ReplayResponse.h"

namespace orvreplay {

// File name of the index inside a work directory.
extern const char* const executionsIndexName;

// Fills response.execs from directory's index (directory ends with "/"), in
// ascending byte order of the member names; other members are ignored. A
// missing index leaves execs as it is. An index that cannot be read or is no
// JSON object, or an execution that lacks a key or holds a value of the
// wrong type, sets success to false and a message naming the file and the
// problem; the executions that could be read are kept. Returns success.
bool readExecutionsInfo(const std::string& directory, ReplayResponse& response);

}  // namespace orvreplay
