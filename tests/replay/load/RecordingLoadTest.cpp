// The fast recording loader against the reference statements: on every
// recording below, loadRecording takes the path stated (the fast path, or the
// statements for a shape it does not reproduce) and gives a timeline equal to
// the statements' one in every moment, every variable row of every step, and
// every index; on the calling thread alone and on several threads alike.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/make_shared.hpp>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/load/LoadFallbacks.h"
#include "replay/load/RecordingLoad.h"
#include "replay/load/ReferenceStatements.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/RecordingShapes.h"
#include "tests/support/ReplayFixture.h"
#include "tests/support/TempDir.h"

namespace {

using orvreplay::LoadPath;
using orvreplay::LoadThreads;

// Both ways of a fast load, whatever the size of the recording.
const LoadThreads kEitherThreads[] = {LoadThreads::CallingOnly, LoadThreads::Several};

const char* nameOf(LoadThreads threads) {
    return threads == LoadThreads::CallingOnly ? "on the calling thread" : "on several threads";
}

using replaytest::LoadCase;
using replaytest::recording;
using replaytest::recordingWith;

std::string dump(const orvreplay::Timeline& timeline, sqlite3* database) {
    return replaytest::dumpTimeline(timeline, replaytest::recordedSteps(database));
}

TEST(RecordingLoad, BothPathsGiveTheSameTimeline) {
    for (const LoadCase& c : replaytest::loadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/recording.rpl";
        // Written without waiting for the disk: the file is read back at once.
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const auto reference = orvreplay::loadTimelineByStatements(database, c.executionId);
        const std::string expected = dump(*reference, database);
        for (const LoadThreads threads : kEitherThreads) {
            SCOPED_TRACE(nameOf(threads));
            const orvreplay::RecordingLoad load =
                orvreplay::loadRecording(path, c.executionId, database, {}, threads);
            EXPECT_EQ(load.path, c.path) << load.fallbackReason;
            EXPECT_EQ(load.fallbackReason.empty(), load.path == LoadPath::Fast);
            EXPECT_EQ(replaytest::firstDifference(expected, dump(*load.timeline, database)), "");
        }
        sqlite3_close(database);
    }
}

// The statements compiled once read the database as it is at each load,
// for any execution, and leave the connection free to write between loads.
TEST(RecordingLoad, StatementsCompiledOnceReadTheRowsOfEachLoad) {
    const std::string path = testsupport::testTmpDir() + "/reused.rpl";
    ASSERT_NO_THROW(testsupport::buildDatabase(path, recording()));
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    // Finalized before the connection closes.
    auto statements = std::make_unique<orvreplay::ReferenceStatements>(database);
    const auto expectFreshLoad = [&](const char* executionId) {
        SCOPED_TRACE(executionId);
        const std::string expected =
            dump(*orvreplay::loadTimelineByStatements(database, executionId), database);
        EXPECT_NE(expected, dump(orvreplay::Timeline(), database));
        EXPECT_EQ(
            replaytest::firstDifference(expected, dump(*statements->load(executionId), database)),
            "");
    };
    expectFreshLoad("1");
    expectFreshLoad("2");
    // Rows changed on the same connection between loads: a moment and a change fewer,
    // another value.
    ASSERT_EQ(sqlite3_exec(database,
                           "DELETE FROM TIMELINE WHERE ID = 6; DELETE FROM VARIABLEMOMENTENTITY "
                           "WHERE ID = 7; UPDATE VARIABLE_VALUE SET VALUEASSTRING = '99' "
                           "WHERE ID = 3;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    expectFreshLoad("1");
    statements.reset();
    EXPECT_EQ(sqlite3_close(database), SQLITE_OK);
}

// The emulator keeps the path its load took: a check of the fast loader
// against the statements then compares the emulator's own timeline.
TEST(RecordingLoad, TheEmulatorTellsWhichPathLoadedItsTimeline) {
    for (const LoadCase& c : replaytest::loadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/emulated.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        orvreplay::ReplayHalvornEmulator emulator(path, c.executionId);
        EXPECT_EQ(emulator.loadPath(), LoadPath::Statements);  // nothing loaded yet
        emulator.loadDbToMem();
        EXPECT_EQ(emulator.loadPath(), c.path);
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        const auto reference = orvreplay::loadTimelineByStatements(database, c.executionId);
        EXPECT_EQ(replaytest::firstDifference(dump(*reference, database),
                                              dump(emulator.getTimelineData(), database)),
                  "");
        sqlite3_close(database);
    }
}

TEST(RecordingLoad, AFileThatIsNoRecordingTakesTheStatementsAndLoadsNothing) {
    struct Case {
        const char* name;
        const char* contents;  // nullptr: no file at all
        const char* reason;
    } files[] = {
        {"no file", nullptr, "cannot be opened"},
        {"a text file",
         "these bytes are no database, only a line of text long enough to fill a header",
         "cannot be read"},
        {"an empty file", "", "is missing"},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/not-a-recording.rpl";
        std::remove(path.c_str());
        if (c.contents != nullptr) testsupport::writeFile(path, c.contents);
        const orvreplay::RecordingLoad load = orvreplay::loadRecording(path, "1", nullptr);
        EXPECT_EQ(load.path, LoadPath::Statements);
        EXPECT_NE(load.fallbackReason.find(c.reason), std::string::npos) << load.fallbackReason;
        EXPECT_TRUE(load.timeline->empty());
        EXPECT_EQ(load.timeline->changes().rowCount(), 0u);
    }
}

// Enough rows that each scanning thread reports on the way, and meets a
// wish to stop: 30 thousand steps, 20 thousand variable changes.
const char* const kManyRows = R"sql(
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
INSERT INTO STACK_MOMENT SELECT i, 1, 2, 1, i, i FROM n;
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)
INSERT INTO VARIABLE SELECT i, 'LOCAL', 'V' || i, 0 FROM n;
INSERT INTO VARIABLE_VALUE SELECT ID, 'Numeric', ID FROM VARIABLE;
INSERT INTO VARIABLEMOMENTENTITY SELECT ID, ID, ID, ID, ID, 0 FROM VARIABLE;
)sql";

// The ways the recording of kManyRows is loaded: the fast path either way,
// or the statements for a shape the fast loader leaves to them.
struct LoadWay {
    const char* name;
    const char* redeclared;  // a shape left to the statements, or nothing
    LoadThreads threads;
    LoadPath path;
};
const LoadWay kLoadWays[] = {
    {"fast, on the calling thread", "", LoadThreads::CallingOnly, LoadPath::Fast},
    {"fast, on several threads", "", LoadThreads::Several, LoadPath::Fast},
    {"statements",
     "DROP TABLE STACK_FRAME; CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID "
     "INTEGER, FUNCTIONNAME TEXT) WITHOUT ROWID;",
     LoadThreads::BySize, LoadPath::Statements},
};

std::string buildManyRows(const LoadWay& way) {
    const std::string path = testsupport::testTmpDir() + "/many-rows.rpl";
    std::remove(path.c_str());
    testsupport::buildDatabase(path, std::string("PRAGMA synchronous = OFF;") +
                                         testsupport::recordingSchemaSql() + way.redeclared +
                                         "BEGIN;" + kManyRows + "COMMIT;");
    return path;
}

TEST(RecordingLoad, ProgressGrowsToOneByEitherPath) {
    for (const LoadWay& c : kLoadWays) {
        SCOPED_TRACE(c.name);
        const std::string path = buildManyRows(c);
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        // Not locked: the loader calls one at a time.
        std::vector<double> reported;
        const auto load = orvreplay::loadRecording(
            path, "1", database, [&](double done) { reported.push_back(done); }, c.threads);
        sqlite3_close(database);
        EXPECT_EQ(load.path, c.path);
        EXPECT_EQ(load.timeline->size(), 30000);
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.back(), 1.0);
        for (std::size_t i = 1; i < reported.size(); ++i)
            EXPECT_LT(reported[i - 1], reported[i]) << i;
        EXPECT_GT(reported.front(), 0.0);
        // Either path reports on the way, not only at its end: the rows of
        // the tables it joins are the work known in advance.
        EXPECT_GT(reported.size(), 10u) << reported.size();
    }
}

// On every recording shape, rows in order or not, the progress of a fast
// load grows to one and never falls back.
TEST(RecordingLoad, ProgressGrowsToOneOnEveryShape) {
    for (const std::string& shape : testsupport::recordingShapeNames()) {
        const std::string path = testsupport::testTmpDir() + "/progress-" + shape + ".rpl";
        ASSERT_NO_THROW(testsupport::writeShapedRecording(shape, 20000, path));
        for (const LoadThreads threads : kEitherThreads) {
            SCOPED_TRACE(shape + ", " + nameOf(threads));
            std::vector<double> reported;
            const auto load = orvreplay::loadRecording(
                path, "1", nullptr, [&](double done) { reported.push_back(done); }, threads);
            EXPECT_EQ(load.path, LoadPath::Fast) << load.fallbackReason;
            EXPECT_EQ(load.timeline->size(), 20000);
            ASSERT_FALSE(reported.empty());
            EXPECT_EQ(reported.back(), 1.0);
            for (std::size_t i = 1; i < reported.size(); ++i)
                EXPECT_LT(reported[i - 1], reported[i]) << i;
            EXPECT_GT(reported.size(), 10u) << reported.size();
        }
    }
}

// A load stops once its caller asks, before it starts or while the scans
// run, and says so rather than giving a timeline cut short.
TEST(RecordingLoad, AStopAskedForEndsTheLoadByEitherPath) {
    for (const LoadWay& c : kLoadWays) {
        for (const bool fromTheStart : {true, false}) {
            SCOPED_TRACE(std::string(c.name) +
                         (fromTheStart ? ", from the start" : ", on the way"));
            const std::string path = buildManyRows(c);
            sqlite3* database = nullptr;
            ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
                      SQLITE_OK);
            std::atomic<bool> stop{fromTheStart};
            double lastReported = 0;
            EXPECT_THROW(orvreplay::loadRecording(
                             path, "1", database,
                             [&](double done) {
                                 lastReported = done;
                                 stop = true;
                             },
                             c.threads, &stop),
                         orvreplay::LoadCancelled);
            // The connection of the statements serves on as before.
            const auto afterwards = orvreplay::loadTimelineByStatements(database, "1");
            sqlite3_close(database);
            EXPECT_EQ(afterwards->size(), 30000);
            EXPECT_LT(lastReported, 1.0);
        }
    }
}

// Captures what the log receives while it lives.
class LogCapture {
  public:
    LogCapture() : text(boost::make_shared<std::ostringstream>()) {
        auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
        backend->add_stream(text);
        sink = boost::make_shared<Sink>(backend);
        boost::log::core::get()->add_sink(sink);
    }
    ~LogCapture() { boost::log::core::get()->remove_sink(sink); }
    std::string records() {
        sink->flush();
        return text->str();
    }

  private:
    using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
    boost::shared_ptr<std::ostringstream> text;
    boost::shared_ptr<Sink> sink;
};

TEST(RecordingLoad, AShapeLeftToTheStatementsIsLoggedOnceByName) {
    const std::string fastPath = testsupport::testTmpDir() + "/ordinary.rpl";
    const std::string slowPath = testsupport::testTmpDir() + "/without-rowid.rpl";
    testsupport::buildDatabase(fastPath, recording());
    testsupport::buildDatabase(
        slowPath,
        recordingWith(
            "STACK_FRAME",
            "(ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT) WITHOUT ROWID"));
    LogCapture log;
    const std::uint64_t before = orvreplay::fallbacksReported();
    const orvreplay::RecordingLoad fast = orvreplay::loadRecording(fastPath, "1", nullptr);
    EXPECT_EQ(fast.path, LoadPath::Fast);
    EXPECT_TRUE(fast.fallbacks.empty());
    EXPECT_EQ(log.records(), "");
    EXPECT_EQ(orvreplay::fallbacksReported(), before);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(slowPath.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    const orvreplay::RecordingLoad load = orvreplay::loadRecording(slowPath, "1", database);
    sqlite3_close(database);
    EXPECT_EQ(load.path, LoadPath::Statements);
    EXPECT_EQ(load.timeline->size(), 6);
    const std::string records = log.records();
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    EXPECT_NE(records.find("fast load fallback: "), std::string::npos) << records;
    EXPECT_NE(records.find("STACK_FRAME is a WITHOUT ROWID table"), std::string::npos) << records;
    EXPECT_EQ(load.fallbacks, std::vector<std::string>{load.fallbackReason});
    EXPECT_EQ(orvreplay::fallbacksReported(), before + 1);
}

// A slower road inside the fast path is a fallback too: logged, counted and
// named in the load, whose path stays the fast one. A text TIMELINEID is
// read by SQLite (the pages hold it as stored) and compared with the others.
TEST(RecordingLoad, ASlowerRoadOfTheFastPathIsLoggedAndCounted) {
    const std::string path = testsupport::testTmpDir() + "/text-steps.rpl";
    testsupport::buildDatabase(
        path, recording("UPDATE STACK_MOMENT SET TIMELINEID = 'later' WHERE ID = 2;"));
    LogCapture log;
    const std::uint64_t before = orvreplay::fallbacksReported();
    const orvreplay::RecordingLoad load = orvreplay::loadRecording(path, "1", nullptr);
    EXPECT_EQ(load.path, LoadPath::Fast);
    const std::vector<std::string> expected = {
        "rows of STACK_MOMENT read by SQLite: a value of a kind SQLite converts as it reads it",
        "moments ordered by comparing TIMELINEIDs that are not 32-bit integers"};
    EXPECT_EQ(load.fallbacks, expected);
    const std::string records = log.records();
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), 2) << records;
    for (const std::string& road : expected)
        EXPECT_NE(records.find("fast load fallback: " + road), std::string::npos) << records;
    EXPECT_EQ(orvreplay::fallbacksReported(), before + 2);
}

}  // namespace
