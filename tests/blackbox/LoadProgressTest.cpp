// The load's progress as a client that shows progress sees it, on a
// recording of another shape than the benchmarks': a TREELEVEL column with
// its own collation and the members of an array recorded before the array.
// Whichever road the load takes, its updates rise to 100 and progressEnd
// follows the last one, before the first stop.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/DapClient.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

using nlohmann::json;
using testsupport::DapClient;
using namespace std::chrono_literals;

// Execution 1: `moments` moments in MAIN.QX, each changing one element of
// the array AITEMS, whose three element rows come before its own.
std::string otherShapeSql(int moments) {
    // Builds a recording in SQL, launches the adapter on it as a client that supports progress
    // reporting, and judges the progress events in the transcript. The generated rows scale with
    // the number of moments, which gives the load enough work to report on. The session is closed
    // before its transcript is read, and only what arrived ahead of the first stop counts.
    const std::string count = std::to_string(moments);
    return R"sql(
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT,
                       TREELEVEL INTEGER COLLATE NOCASE);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
BEGIN;
INSERT INTO SOURCE VALUES (1, 'MAIN.QX', '');
INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN');
INSERT INTO VARIABLE VALUES (1, 'LOCAL', '[1]', 1), (2, 'LOCAL', '[2]', 1), (3, 'LOCAL', '[3]', 1),
                            (10, 'LOCAL', 'AITEMS', 0);
INSERT INTO VARIABLE_VALUE VALUES (1, 'Array', '[3]');
INSERT INTO VARIABLEMOMENTENTITY VALUES (1, 10, 1, 1, 1, 0);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
           count + R"sql()
INSERT INTO STACK_MOMENT SELECT i, 1, 1 + i % 5, 1, i, 1702614787000 + i FROM n;
INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;
INSERT INTO VARIABLE_VALUE SELECT 1 + ID, 'Numeric', CAST(ID AS TEXT) FROM STACK_MOMENT;
INSERT INTO VARIABLEMOMENTENTITY SELECT 1 + ID, 1 + ID % 3, 1 + ID, ID, ID, 10 FROM STACK_MOMENT;
COMMIT;
)sql";
}

TEST(LoadProgress, RisesTo100AndEndsAfterItsLastUpdateBeforeTheFirstStop) {
    const std::string workDir = testsupport::makeTempDir(testsupport::testTmpDir(), "work") + "/";
    testsupport::buildDatabase(workDir + "tmp.rpl", otherShapeSql(50000));
    const std::string workspace = testsupport::makeTempDir(testsupport::testTmpDir(), "ws");
    // An empty file is enough: the entry stop needs a workspace source that matches MAIN.QX.
    testsupport::writeFile(workspace + "/main.qx", "");

    DapClient client;
    client.request("initialize", {{"adapterID", "quenx"}, {"supportsProgressReporting", true}});
    const json launched = client.request(
        "launch", {{"ReplayTmpDir", workDir},
                   {"replayExecId", "1"},
                   {"enviromentInfo", R"({"selectedEnvironment":"e","environments":[]})"},
                   {"workspace", workspace},
                   {"timeTravel", true},
                   {"stopOnEntry", true}});
    ASSERT_EQ(launched["success"], true) << launched;
    client.request("configurationDone");
    ASSERT_TRUE(client.waitForEvent("stopped", 60s).has_value());
    EXPECT_EQ(client.closeAndWait(), 0);

    std::vector<json> progress;
    for (const json& message : client.transcript()) {
        const std::string event = message.value("event", "");
        // Leaving the loop here makes a late progressEnd fail the checks below, because it is not
        // collected.
        if (event == "stopped") break;
        if (event.rfind("progress", 0) == 0) progress.push_back(message);
    }
    // Has to come first: front() and back() need elements, and the loop below needs an update
    // between them.
    ASSERT_GE(progress.size(), 3u) << "start, at least one update, end";
    EXPECT_EQ(progress.front()["event"], "progressStart");
    EXPECT_EQ(progress.back()["event"], "progressEnd") << "before the first stop";
    int shown = progress.front()["body"]["percentage"];
    // Leaves out the first and last message, which are the start and the end; with three messages
    // it runs once, for i = 1.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        ASSERT_EQ(progress[i]["event"], "progressUpdate") << i;
        const int percentage = progress[i]["body"]["percentage"];
        // Equal values may follow each other: 0, 40, 40, 100 passes, while 0, 40, 30 fails at the
        // third.
        EXPECT_GE(percentage, shown) << "never back";
        shown = percentage;
    }
    EXPECT_EQ(shown, 100) << "the update right before progressEnd";
    testsupport::expectMessagesFitTheSchema(client.transcript());
}

}  // namespace
