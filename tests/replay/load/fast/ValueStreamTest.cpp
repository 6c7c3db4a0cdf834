// VARIABLE_VALUE handed over by its reader thread, or read on the loader's
// own connection: every row in rowid order (across the chunks the thread
// cuts it into), a reader stopped early, a table that cannot be read; and
// loads large enough to cross those chunks, against the reference
// statements, on one thread and on several.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/load/fast/ValueStream.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::fastload::JoinKey;
using orvreplay::fastload::StreamedValue;
using orvreplay::fastload::ValueStream;

// 10,000 rows, more than a few chunks hold: integer ids with gaps, a NULL, a
// text and a fractional id among them, a NULL type, and a text over a chunk's
// byte budget in the middle.
const char* const kValues = R"sql(
CREATE TABLE VARIABLE_VALUE (ID INTEGER, TYPE TEXT, VALUEASSTRING TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
INSERT INTO VARIABLE_VALUE
SELECT CASE i WHEN 17 THEN NULL WHEN 4100 THEN 'x7' WHEN 9000 THEN 2.5 ELSE i * 3 END,
       CASE WHEN i % 1000 = 5 THEN NULL ELSE 'T' || (i % 7) END,
       CASE WHEN i = 5000 THEN printf('%.*c', 1500000, 'v') ELSE 'value ' || i END
FROM n;
)sql";

struct Row {
    JoinKey::Kind kind;
    std::int64_t id;
    std::string type;
    std::string text;
    bool operator==(const Row& other) const {
        return kind == other.kind && id == other.id && type == other.type && text == other.text;
    }
};

std::vector<Row> readByQuery(const std::string& path) {
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database, "SELECT ID, ifnull(TYPE, ''), VALUEASSTRING FROM VARIABLE_VALUE",
                       -1, &query, nullptr);
    std::vector<Row> rows;
    while (sqlite3_step(query) == SQLITE_ROW) {
        const JoinKey id = orvreplay::fastload::joinKeyOf(query, 0);
        rows.push_back(Row{id.kind, id.value,
                           reinterpret_cast<const char*>(sqlite3_column_text(query, 1)),
                           reinterpret_cast<const char*>(sqlite3_column_text(query, 2))});
    }
    sqlite3_finalize(query);
    sqlite3_close(database);
    return rows;
}

std::string valuesFile() {
    const std::string path = testsupport::testTmpDir() + "/values.rpl";
    testsupport::buildDatabase(path, kValues);
    return path;
}

// A stream of the table at `path`, by a reader thread, or on `connection`
// when it is given.
std::unique_ptr<ValueStream> streamOf(const std::string& path, sqlite3* connection) {
    if (connection != nullptr) return std::make_unique<ValueStream>(connection);
    return std::make_unique<ValueStream>(path);
}

// A read-only connection on a file, closed when it goes.
struct Connection {
    explicit Connection(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    }
    ~Connection() { sqlite3_close(database); }
    sqlite3* database = nullptr;
};

TEST(FastValueStream, HandsOverEveryRowInRowidOrder) {
    const std::string path = valuesFile();
    const std::vector<Row> expected = readByQuery(path);
    ASSERT_EQ(expected.size(), 10000U);
    for (const bool onConnection : {false, true}) {
        SCOPED_TRACE(onConnection ? "on the loader's connection" : "by a reader thread");
        const Connection connection(path);
        const auto stream = streamOf(path, onConnection ? connection.database : nullptr);
        std::vector<Row> streamed;
        StreamedValue value;
        while (stream->next(value)) {
            streamed.push_back(Row{value.id.kind, value.id.value, std::string(value.type),
                                   std::string(value.text)});
        }
        EXPECT_FALSE(stream->next(value));  // stays at the end
        ASSERT_EQ(streamed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(streamed[i] == expected[i]) << "row " << i;
        }
    }
}

TEST(FastValueStream, StopsWhereverTheLoaderLeavesIt) {
    const std::string path = valuesFile();
    for (const bool onConnection : {false, true}) {
        SCOPED_TRACE(onConnection ? "on the loader's connection" : "by a reader thread");
        for (const int rowsRead : {0, 1, 5000, 9999}) {
            SCOPED_TRACE(rowsRead);
            const Connection connection(path);
            const auto stream = streamOf(path, onConnection ? connection.database : nullptr);
            StreamedValue value;
            for (int i = 0; i < rowsRead; ++i) ASSERT_TRUE(stream->next(value));
            // Leaving the scope stops and joins the reader, wherever it stands.
        }
    }
}

TEST(FastValueStream, ATableThatCannotBeReadIsAnUnhandledShape) {
    const std::string path = testsupport::testTmpDir() + "/other.rpl";
    testsupport::buildDatabase(path, "CREATE TABLE OTHER (ID INTEGER);");
    for (const std::string& file : {path, testsupport::testTmpDir() + "/missing.rpl"}) {
        ValueStream stream(file);
        StreamedValue value;
        EXPECT_THROW(stream.next(value), orvreplay::fastload::UnhandledShape) << file;
    }
    const Connection connection(path);
    ValueStream onConnection(connection.database);
    StreamedValue value;
    EXPECT_THROW(onConnection.next(value), orvreplay::fastload::UnhandledShape);
}

// One execution of 3,000 moments, each changing three variables (a few of
// the texts long enough to fill a chunk by its bytes), and a second
// execution whose rows lie between them; in storage order, and with
// the value rows written backwards (which the fast loader cannot merge).
std::string manyChangesSql(bool valuesBackwards) {
    std::string sql = testsupport::recordingSchemaSql();
    sql += R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
INSERT INTO STACK_MOMENT SELECT i, 1, 10 + i % 5, 0, i, 1700000000000 + i FROM n;
INSERT INTO TIMELINE SELECT ID, CASE WHEN ID % 100 = 0 THEN 2 ELSE 1 END, ID FROM STACK_MOMENT;
INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'NCOUNT', 0), (2, 'LOCAL', 'CTEXT', 0),
  (3, 'STATIC', 'NTOTAL', 0);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 8999)
INSERT INTO VARIABLEMOMENTENTITY SELECT i + 1, i % 3 + 1, )sql";
    sql += valuesBackwards ? "9000 - i" : "i + 1";
    sql += R"sql(, i / 3 + 1, i / 3 + 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000)
INSERT INTO VARIABLE_VALUE SELECT i, CASE WHEN i % 3 = 2 THEN 'Character' ELSE 'Numeric' END,
  CASE WHEN i % 900 = 2 THEN printf('%.*c', 400000 + i, 'a') ELSE CAST(i AS TEXT) END FROM n;
)sql";
    return sql;
}

TEST(FastValueStream, LoadsAcrossManyChunksMatchTheStatements) {
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "values written backwards" : "values in order");
        const std::string path = testsupport::testTmpDir() + "/many.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(
            path, "PRAGMA synchronous = OFF;" + manyChangesSql(backwards)));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const auto reference = orvreplay::loadTimelineByStatements(database, "1");
        const std::vector<int> steps = replaytest::recordedSteps(database);
        for (const auto threads :
             {orvreplay::LoadThreads::CallingOnly, orvreplay::LoadThreads::Several}) {
            SCOPED_TRACE(threads == orvreplay::LoadThreads::Several ? "several threads"
                                                                    : "the calling thread");
            const orvreplay::RecordingLoad load =
                orvreplay::loadRecording(path, "1", database, {}, threads);
            EXPECT_EQ(load.path, orvreplay::LoadPath::Fast) << load.fallbackReason;
            EXPECT_EQ(replaytest::firstDifference(replaytest::dumpTimeline(*reference, steps),
                                                  replaytest::dumpTimeline(*load.timeline, steps)),
                      "");
            EXPECT_EQ(load.timeline->changes().rowCount(), 8910U);
        }
        sqlite3_close(database);
    }
}

}  // namespace
