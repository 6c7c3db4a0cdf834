// The shape check remembers the last schema it found handled, so that the
// recordings of one recorder are checked once: a recording whose schema
// changed since, even the same file, is checked again and left to the
// reference statements when the fast loader does not reproduce it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "replay/load/RecordingLoad.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::LoadPath;

// Runs the SQL on the recording as it is (buildDatabase starts a new file).
void change(const std::string& path, const std::string& sql) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(database);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

orvreplay::RecordingLoad load(const std::string& path) {
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    orvreplay::RecordingLoad result = orvreplay::loadRecording(path, "1", database);
    sqlite3_close(database);
    return result;
}

TEST(RecordingShape, AChangedSchemaIsCheckedAgainAfterAHandledOne) {
    const struct Case {
        const char* name;
        const char* change;
        const char* reason;
    } cases[] = {
        {"a table rebuilt without rowid",
         "DROP TABLE STACK_FRAME; CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID "
         "INTEGER, FUNCTIONNAME TEXT) WITHOUT ROWID;",
         "not an ordinary table"},
        {"a generated column added",
         "ALTER TABLE STACK_MOMENT ADD COLUMN TWICE INTEGER GENERATED ALWAYS AS (SOURCELINE * 2) "
         "VIRTUAL;",
         "generated or hidden column"},
        {"a sort column of another collation",
         "DROP TABLE VARIABLE; CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME "
         "TEXT, TREELEVEL INTEGER COLLATE NOCASE);",
         "collation other than BINARY"},
        {"a join column without numeric affinity",
         "ALTER TABLE TIMELINE RENAME TO OLD_TIMELINE; CREATE TABLE TIMELINE (ID INTEGER PRIMARY "
         "KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID TEXT); INSERT INTO TIMELINE SELECT * FROM "
         "OLD_TIMELINE;",
         "without numeric affinity"},
    };
    const std::string path = testsupport::testTmpDir() + "/reshaped.rpl";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::buildDatabase(path, replaytest::recording());
        const orvreplay::RecordingLoad handled = load(path);
        EXPECT_EQ(handled.path, LoadPath::Fast) << handled.fallbackReason;
        EXPECT_EQ(handled.timeline->size(), load(path).timeline->size());

        change(path, c.change);
        const orvreplay::RecordingLoad reshaped = load(path);
        EXPECT_EQ(reshaped.path, LoadPath::Statements);
        EXPECT_NE(reshaped.fallbackReason.find(c.reason), std::string::npos)
            << reshaped.fallbackReason;
        // Not remembered: the same shape again is left to the statements again.
        EXPECT_EQ(load(path).path, LoadPath::Statements);
    }
}

}  // namespace
