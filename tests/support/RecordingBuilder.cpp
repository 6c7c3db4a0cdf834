/*
 * Gathers INSERT statements in one growing string while calls are chained, and adds the schema and
 * the transaction only when the text is asked for. Source, frame, value and change ids come from
 * counters in the builder; timeline and variable ids are the caller's, so a test can change one
 * variable at several steps. Building clears nothing, so more can be added afterwards and built
 * again.
 */
#include "tests/support/RecordingBuilder.h"

#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace testsupport {

using testsupport::sqlQuoted;

RecordingBuilder& RecordingBuilder::moment(int timelineId, const std::string& source,
                                           const std::string& function, int line, int level) {
    // The id is the primary key of both STACK_MOMENT and TIMELINE, so using a timelineId twice
    // makes build throw. Source and frame rows are new for each call, even when the names repeat.
    const std::string id = std::to_string(timelineId);
    const std::string frame = std::to_string(nextFrameId++);
    const std::string sourceId = std::to_string(nextSourceId++);
    statements += "INSERT INTO SOURCE VALUES (" + sourceId + ", " + sqlQuoted(source) + ", 'd');\n";
    statements += "INSERT INTO STACK_FRAME VALUES (" + frame + ", " + sourceId + ", " +
                  sqlQuoted(function) + ");\n";
    statements += "INSERT INTO STACK_MOMENT VALUES (" + id + ", " + frame + ", " +
                  std::to_string(line) + ", " + std::to_string(level) + ", " + id + ", " + id +
                  ");\n";
    statements += "INSERT INTO TIMELINE VALUES (" + id + ", " + kExecutionId + ", " + id + ");\n";
    return *this;
}

RecordingBuilder& RecordingBuilder::change(int step, int variableId, const std::string& modifier,
                                           const std::string& name, const std::string& type,
                                           const std::string& value, int parentId, int treeLevel) {
    const std::string valueId = std::to_string(nextValueId++);
    // A variable changed at several steps comes here repeatedly with the same id, which a plain
    // INSERT would reject. The row is shared, so the modifier, name and tree level of the last
    // call hold for the earlier steps too.
    statements += "INSERT OR REPLACE INTO VARIABLE VALUES (" + std::to_string(variableId) + ", " +
                  sqlQuoted(modifier) + ", " + sqlQuoted(name) + ", " + std::to_string(treeLevel) +
                  ");\n";
    statements += "INSERT INTO VARIABLE_VALUE VALUES (" + valueId + ", " + sqlQuoted(type) + ", " +
                  sqlQuoted(value) + ");\n";
    statements += "INSERT INTO VARIABLEMOMENTENTITY VALUES (" + std::to_string(nextChangeId++) +
                  ", " + std::to_string(variableId) + ", " + valueId + ", " + std::to_string(step) +
                  ", " + std::to_string(step) + ", " + std::to_string(parentId) + ");\n";
    return *this;
}

RecordingBuilder& RecordingBuilder::sql(const std::string& text) {
    // The text lands inside the transaction at this point in the order, and only a newline is
    // added, so it must bring its own semicolons.
    statements += text + "\n";
    return *this;
}

std::string RecordingBuilder::build(const std::string& fileName) const {
    const std::string path = testsupport::testTmpDir() + "/" + fileName;
    testsupport::buildDatabase(path, sqlText());
    return path;
}

// One transaction: a commit per insert would sync the file each time.
std::string RecordingBuilder::sqlText() const {
    return testsupport::recordingSchemaSql() + "BEGIN;\n" + statements + "COMMIT;\n";
}

}  // namespace testsupport
