#pragma once
// Writes a recording database row by row: one prepared statement per table,
// one transaction, no journal, so that recordings of millions of steps take
// seconds. Ids come from the RecordingIds given; the TIMELINE rows can be
// held back and stored in shuffled order at the end.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecordingIds.h"

namespace testsupport {

class RecordingWriter {
  public:
    // Creates the file at path (replacing one there) with the recording
    // tables, empty. Throws std::runtime_error with SQLite's message.
    RecordingWriter(const std::string& path, RecordingIds ids, bool timelineShuffled = false);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Each returns the id of the row it wrote.
    std::int64_t source(const std::string& name, const std::string& compileDate);
    std::int64_t frame(std::int64_t source, const std::string& function);
    // The id of the next step's TIMELINE row, for its moment and changes.
    std::int64_t nextStep();
    std::int64_t moment(std::int64_t frame, int line, int level, std::int64_t step,
                        std::int64_t timestamp);
    void timeline(std::int64_t step, int execution, std::int64_t moment);
    std::int64_t variable(const char* modifier, const std::string& name, int treeLevel);
    std::int64_t value(const char* type, const std::string& text);
    void entity(std::int64_t variable, std::int64_t value, std::int64_t moment,
                std::int64_t timelineStart, std::int64_t parent);

    // Commits and closes the file. Without it the file is left unfinished
    // (there is no journal to roll back): write to a temporary name.
    void finish();

  private:
    struct Statements;
    struct HeldStep {
        std::int64_t step;
        std::int64_t moment;
        int execution;
    };
    void run(const std::string& sql);
    void writeTimeline(const HeldStep& row);

    sqlite3* database = nullptr;
    std::unique_ptr<Statements> statements;
    RecordingIds ids;
    bool timelineShuffled;
    std::vector<HeldStep> heldSteps;  // when timelineShuffled, until finish
};

}  // namespace testsupport
