#pragma once
// Turns fuzz bytes into a recording database with hostile contents: SQL NULL
// in any column, negative and huge levels, lines and ids, parent ids that form
// cycles, element chains thousands deep, repeated TIMELINESTARTID groups, and
// names with quotes and invalid UTF-8. The rows are SQL text, so a finding
// reads as a script that a regression test can replay.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxfuzz {

// The tables the recording server writes.
const char* recordingTablesSql();

// The SQL statements that the bytes describe, to run on the empty tables.
// Each statement stands alone, so one that SQLite refuses costs only itself.
std::vector<std::string> hostileRecordingStatements(const std::uint8_t* data, std::size_t size);

// Creates the database at path (replacing it) with the tables and runs the
// statements: a finding's recording as a file, for the adapter or a test.
void buildRecording(const std::string& path, const std::vector<std::string>& statements);

}  // namespace qxfuzz
