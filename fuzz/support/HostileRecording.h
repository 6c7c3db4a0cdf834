#pragma once
// Turns fuzz bytes into the rows of a recording database with hostile
// contents: SQL NULL in any column, negative and huge levels, lines and ids,
// parent ids that form cycles, element chains thousands deep, repeated
// TIMELINESTARTID groups, and names with quotes and invalid UTF-8. The rows go
// to a RowSink (HostileRecordingRows.h): bound to statements prepared once,
// or rendered as SQL text, so that a finding reads as a script a regression
// test can replay. The same bytes always make the same rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/HostileRecordingRows.h"

namespace qxfuzz {

// Sends the rows that the bytes describe to the sink.
void hostileRecording(const std::uint8_t* data, std::size_t size, RowSink& sink);

// The statements that build the bytes' recording on the empty tables.
std::vector<std::string> hostileRecordingStatements(const std::uint8_t* data, std::size_t size);

}  // namespace qxfuzz
