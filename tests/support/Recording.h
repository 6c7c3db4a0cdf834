#pragma once
// Builds recording databases from SQL text at test time.
#include <string>
#include <vector>

namespace testsupport {

// Creates (or replaces) an SQLite database at path and runs the SQL text in
// it. Throws std::runtime_error with SQLite's message on failure.
void buildDatabase(const std::string& path, const std::string& sql);

// The table layout the recording server writes (empty tables).
const std::string& recordingSchemaSql();

// An SQL text literal: the text in single quotes, quotes inside doubled.
std::string sqlQuoted(const std::string& text);

// Execution 1 of `count` moments in one source, made by SQLite itself: each
// moment in turn in MAIN and WORK, at `level`, on the line the SQL
// expression `lineOfStep` gives for step i, and each changing the local
// nStep. A replay works at every moment it passes, so a run across them
// lasts long enough to be interrupted.
std::string busyRecordingSql(const std::string& source, long count, const std::string& lineOfStep,
                             int level);

// One executed moment as the recording server writes it.
struct RecordedMoment {
    std::string source;  // as recorded, e.g. "MAIN.QX"
    std::string function;
    int line = 0;
    int level = 0;
};

// A top-level numeric variable change taking effect at a moment (1-based
// position in the moment list).
struct RecordedChange {
    int moment = 0;
    std::string name;
    std::string value;
    std::string modifier = "LOCAL";
};

// The recording tables (schema included) filled with one execution made of
// the moments, in order (the n-th has TIMELINE, STACK_MOMENT and TIMELINEID
// n), and the changes. Sources and frames are written once each.
std::string momentsRecordingSql(const std::vector<RecordedMoment>& moments,
                                const std::vector<RecordedChange>& changes = {},
                                int executionId = 1, const std::string& compileDate = "");

}  // namespace testsupport
