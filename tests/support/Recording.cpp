/*
 * Builds SQL scripts for recordings, from lists of moments and changes or from a bare count, and
 * runs scripts through SQLite to make a database file. Both script makers start with the schema
 * text and then put their inserts inside one BEGIN/COMMIT pair, so buildDatabase can run the
 * result in a single sqlite3_exec call. Only buildDatabase touches the disk; the others just
 * return text. Names and values given as plain text pass through sqlQuoted before they join a
 * statement.
 */
#include "tests/support/Recording.h"

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

namespace testsupport {

void buildDatabase(const std::string& path, const std::string& sql) {
    // The schema uses plain CREATE TABLE, which fails on a table that already exists, so an old
    // file has to go first. A missing file is normal here, hence the ignored result.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open can hand back a handle even when it fails, so it still needs closing;
        // closing a null handle does nothing.
        sqlite3_close(db);
        throw std::runtime_error("cannot create database " + path);
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases SQLite's buffer, and the handle is closed
    // before the throw, so a failed script leaks neither. On success error stays null and the
    // message is empty.
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

const std::string& recordingSchemaSql() {
    static const std::string schema = R"sql(
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
)sql";
    return schema;
}

std::string busyRecordingSql(const std::string& source, long count, const std::string& lineOfStep,
                             int level) {
    // The recursive query counts i from 1 to count, and frame 1 + i % 2 alternates: step 1 falls
    // in frame 2 (WORK), step 2 in frame 1 (MAIN). The seed row comes out unconditionally, so a
    // count of 0 still gives one moment. lineOfStep is pasted in as SQL, not quoted, and may use
    // i. The last three inserts read STACK_MOMENT, so they must follow it; they give nStep the
    // step number as its value at each step.
    return recordingSchemaSql() + "BEGIN;\nINSERT INTO SOURCE VALUES (1, " + sqlQuoted(source) +
           ", '');\n"
           "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 1, 'WORK');\n"
           "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'nStep', 1);\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) + ") INSERT INTO STACK_MOMENT SELECT i, 1 + i % 2, " + lineOfStep +
           ", " + std::to_string(level) +
           ", i, i FROM n;\n"
           "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\n"
           "INSERT INTO VARIABLE_VALUE SELECT ID, 'Numeric', ID FROM STACK_MOMENT;\n"
           "INSERT INTO VARIABLEMOMENTENTITY SELECT ID, 1, ID, ID, ID, 0 FROM STACK_MOMENT;\n"
           "COMMIT;\n";
}

std::string sqlQuoted(const std::string& text) {
    std::string result = "'";
    // Doubling keeps a quote from ending the literal early: O'Neil becomes 'O''Neil', and an empty
    // text becomes ''.
    for (char c : text) {
        result += c;
        if (c == '\'') result += '\'';
    }
    return result + "'";
}

std::string momentsRecordingSql(const std::vector<RecordedMoment>& moments,
                                const std::vector<RecordedChange>& changes, int executionId,
                                const std::string& compileDate) {
    std::string sql = recordingSchemaSql() + "BEGIN;\n";
    // Both maps hand out ids at first sight, as the map's size plus one. Moments in A/MAIN, A/WORK
    // and A/MAIN give source 1 and frames 1 and 2, and the third moment reuses frame 1. Frames are
    // keyed by source and function together, so equal function names in two sources stay apart.
    std::map<std::string, int> sourceIds;
    std::map<std::pair<std::string, std::string>, int> frameIds;
    for (size_t i = 0; i < moments.size(); ++i) {
        const RecordedMoment& moment = moments[i];
        auto source = sourceIds.find(moment.source);
        if (source == sourceIds.end()) {
            // The size is taken before emplace inserts the entry, so the first id is 1.
            source = sourceIds.emplace(moment.source, static_cast<int>(sourceIds.size()) + 1).first;
            sql += "INSERT INTO SOURCE VALUES (" + std::to_string(source->second) + ", " +
                   sqlQuoted(moment.source) + ", " + sqlQuoted(compileDate) + ");\n";
        }
        const auto key = std::make_pair(moment.source, moment.function);
        auto frame = frameIds.find(key);
        if (frame == frameIds.end()) {
            frame = frameIds.emplace(key, static_cast<int>(frameIds.size()) + 1).first;
            sql += "INSERT INTO STACK_FRAME VALUES (" + std::to_string(frame->second) + ", " +
                   std::to_string(source->second) + ", " + sqlQuoted(moment.function) + ");\n";
        }
        const std::string id = std::to_string(i + 1);
        sql += "INSERT INTO STACK_MOMENT VALUES (" + id + ", " + std::to_string(frame->second) +
               ", " + std::to_string(moment.line) + ", " + std::to_string(moment.level) + ", " +
               id + ", " + id + ");\n";
        sql += "INSERT INTO TIMELINE VALUES (" + id + ", " + std::to_string(executionId) + ", " +
               id + ");\n";
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        const RecordedChange& change = changes[i];
        // Each change gets a VARIABLE row of its own, even when its name was used before, so two
        // changes of X are two variable ids that share a name.
        const std::string id = std::to_string(i + 1);
        const std::string moment = std::to_string(change.moment);
        sql += "INSERT INTO VARIABLE VALUES (" + id + ", " + sqlQuoted(change.modifier) + ", " +
               sqlQuoted(change.name) + ", 0);\n";
        sql += "INSERT INTO VARIABLE_VALUE VALUES (" + id + ", 'Numeric', " +
               sqlQuoted(change.value) + ");\n";
        // The moment number fills both STACKMOMENTID and TIMELINESTARTID, which works because the
        // loop above gives a moment the same id in both tables. The schema has no foreign keys, so
        // a number outside the moment list is stored without complaint.
        sql += "INSERT INTO VARIABLEMOMENTENTITY VALUES (" + id + ", " + id + ", " + id + ", " +
               moment + ", " + moment + ", 0);\n";
    }
    return sql + "COMMIT;\n";
}

}  // namespace testsupport
