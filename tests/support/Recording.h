#pragma once
// Builds recording databases from SQL text at test time.
#include <string>

namespace testsupport {

// Creates (or replaces) an SQLite database at path and runs the SQL text in
// it. Throws std::runtime_error with SQLite's message on failure.
void buildDatabase(const std::string& path, const std::string& sql);

// The table layout the recording server writes (empty tables).
const std::string& recordingSchemaSql();

}  // namespace testsupport
