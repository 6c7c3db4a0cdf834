/*
 * Writes small replay recordings as SQL text and has them built into database files in the test's
 * temporary directory. One path turns lists of moments and variable changes into insert
 * statements, numbering sources and frames as they first appear. The other lets SQLite generate a
 * recording of a given length, without variable changes. Both put the schema first, since the
 * inserts need its tables, and return the path of the file.
 */
#include "tests/replay/ReplayFixture.h"

#include <map>
#include <utility>

#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace replaytest {

namespace {

// Doubles each single quote, which is how SQL keeps one inside a literal: O'N becomes 'O''N'.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) {
        result += c;
        if (c == '\'') result += '\'';
    }
    return result + "'";
}

}  // namespace

std::string recordingSql(const std::vector<Moment>& moments,
                         const std::vector<VariableChange>& changes, int executionId) {
    std::string sql = testsupport::recordingSchemaSql() + "BEGIN;\n";
    std::map<std::string, int> sourceIds;
    std::map<std::pair<std::string, std::string>, int> frameIds;
    for (size_t i = 0; i < moments.size(); ++i) {
        const Moment& moment = moments[i];
        auto source = sourceIds.find(moment.source);
        if (source == sourceIds.end()) {
            // The size is read before the new entry goes in, so ids run 1, 2, 3 in order of first
            // use.
            source = sourceIds.emplace(moment.source, static_cast<int>(sourceIds.size()) + 1).first;
            sql += "INSERT INTO SOURCE VALUES (" + std::to_string(source->second) + ", " +
                   quoted(moment.source) + ", '2024-01-01');\n";
        }
        // The same function name in two sources needs two frames, while a repeated pair reuses its
        // row.
        const auto key = std::make_pair(moment.source, moment.function);
        auto frame = frameIds.find(key);
        if (frame == frameIds.end()) {
            frame = frameIds.emplace(key, static_cast<int>(frameIds.size()) + 1).first;
            sql += "INSERT INTO STACK_FRAME VALUES (" + std::to_string(frame->second) + ", " +
                   std::to_string(source->second) + ", " + quoted(moment.function) + ");\n";
        }
        // The first moment gets 1 as stack moment id, timeline id and time stamp alike, so time
        // follows list order.
        const std::string id = std::to_string(i + 1);
        sql += "INSERT INTO STACK_MOMENT VALUES (" + id + ", " + std::to_string(frame->second) +
               ", " + std::to_string(moment.line) + ", " + std::to_string(moment.level) + ", " +
               id + ", " + id + ");\n";
        sql += "INSERT INTO TIMELINE VALUES (" + id + ", " + std::to_string(executionId) + ", " +
               id + ");\n";
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const VariableChange& change = changes[i];
        const std::string id = std::to_string(i + 1);
        // Written unchanged, so a change has to count its moment from 1 to meet the ids above.
        const std::string moment = std::to_string(change.moment);
        sql += "INSERT INTO VARIABLE VALUES (" + id + ", " + quoted(change.modifier) + ", " +
               quoted(change.name) + ", 0);\n";
        sql += "INSERT INTO VARIABLE_VALUE VALUES (" + id + ", 'Numeric', " +
               quoted(change.value) + ");\n";
        sql += "INSERT INTO VARIABLEMOMENTENTITY VALUES (" + id + ", " + id + ", " + id + ", " +
               moment + ", " + moment + ", 0);\n";
    }
    return sql + "COMMIT;\n";
}

std::string buildRecording(const std::vector<Moment>& moments,
                           const std::vector<VariableChange>& changes) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, recordingSql(moments, changes));
    return path;
}

std::string buildLongRecording(int count) {
    const std::string path = testsupport::testTmpDir() + "/long.rpl";
    const std::string n = std::to_string(count);
    // The recursion stops once i reaches the count: 3 gives moments 1, 2 and 3. A count of 0 still
    // gives one moment, because the first row comes before the test.
    testsupport::buildDatabase(
        path, testsupport::recordingSchemaSql() +
                  "INSERT INTO SOURCE VALUES (1, 'LONG.QX', '2024-01-01');\n"
                  "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');\n"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  n +
                  ")\n"
                  "INSERT INTO STACK_MOMENT SELECT i, 1, i, 0, i, i FROM n;\n"
                  "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\n");
    return path;
}

}  // namespace replaytest
