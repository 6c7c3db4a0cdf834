// The figures the fast loader reads before its scans, from one statement:
// the ends of every table's rowids (negative, sparse and missing ones too),
// the rows to scan and the size of the file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/ReadOnlyDatabase.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

namespace fastload = orvreplay::fastload;

fastload::RecordingSurvey surveyOf(const std::string& sql) {
    const std::string path = testsupport::testTmpDir() + "/survey.rpl";
    std::remove(path.c_str());
    testsupport::buildDatabase(path, sql);
    const fastload::ReadOnlyDatabase database(path);
    return fastload::surveyRecording(database.get());
}

void expectRows(const fastload::RowRange& rows, std::int64_t first, std::int64_t last) {
    EXPECT_EQ(rows.first, first);
    EXPECT_EQ(rows.last, last);
}

TEST(FastLoadSurvey, ReadsTheEndsOfEachTableAndTheRowsToScan) {
    // The small recording: 8 rows in TIMELINE, STACK_MOMENT, VARIABLE_VALUE and
    // VARIABLEMOMENTENTITY, 2 in SOURCE, 3 in STACK_FRAME, 6 in VARIABLE.
    const fastload::RecordingSurvey survey = surveyOf(replaytest::recording());
    expectRows(survey.of(fastload::kTimelineTable), 1, 8);
    expectRows(survey.of(fastload::kSourceTable), 1, 2);
    expectRows(survey.of(fastload::kFrameTable), 1, 3);
    expectRows(survey.of(fastload::kMomentTable), 1, 8);
    expectRows(survey.of(fastload::kVariableTable), 1, 6);
    expectRows(survey.of(fastload::kValueTable), 1, 8);
    expectRows(survey.of(fastload::kEntityTable), 1, 8);
    EXPECT_EQ(survey.rowsToScan, 8u * 4 + 2 + 3 + 6);
    EXPECT_GT(survey.fileBytes, 0);
    EXPECT_EQ(survey.fileBytes % 512, 0);
}

TEST(FastLoadSurvey, NegativeSparseAndMissingRowids) {
    const fastload::RecordingSurvey survey = surveyOf(replaytest::recording(R"sql(
        INSERT INTO TIMELINE VALUES (-40, 1, 1), (9000000000, 1, 2);
        DELETE FROM VARIABLEMOMENTENTITY;
        DELETE FROM STACK_MOMENT WHERE ID < 8;
    )sql"));
    expectRows(survey.of(fastload::kTimelineTable), -40, 9000000000);
    expectRows(survey.of(fastload::kMomentTable), 8, 8);
    // An empty table has no rows: first past last.
    EXPECT_TRUE(survey.of(fastload::kEntityTable).empty());
    // Each table counts the rowids from its first to its last: TIMELINE
    // 9e9 + 41 of them, the empty table none.
    EXPECT_EQ(survey.rowsToScan, std::uint64_t{9000000041} + 2 + 3 + 1 + 6 + 8);
}

TEST(FastLoadSurvey, AHostileRowidCannotOverflowTheRowsToScan) {
    const fastload::RecordingSurvey survey = surveyOf(replaytest::recording(R"sql(
        INSERT INTO TIMELINE VALUES (9223372036854775807, 1, 1);
        INSERT INTO SOURCE VALUES (9223372036854775807, 'X.QX', '2024-01-01');
        INSERT INTO VARIABLE VALUES (9223372036854775807, 'LOCAL', 'X', 0);
    )sql"));
    expectRows(survey.of(fastload::kTimelineTable), 1, 9223372036854775807);
    // Each table counts at most 2^40 rows.
    EXPECT_EQ(survey.rowsToScan, 3 * (std::uint64_t{1} << 40) + 3 + 8 + 8 + 8);
}

}  // namespace
