// The sources-with-timeline report against a straightforward reference: the
// source list grouped per source, then one timeline query per source.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "replay/engine/ReplayHalvornEmulator.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the expected report with plain SQL and compares it, character by character, with what the
// emulator returns. generatedRecordingSql makes the same recording on each run, referenceReport
// queries it through queryRows, and the tests set the result beside the whole report and the whole
// report beside the timelines of single sources. The last test gives the emulator a file that is
// no database.
std::vector<std::vector<std::string>> queryRows(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::vector<std::vector<std::string>> rows;
    // A statement that cannot be prepared gives no rows, which callers cannot tell from an empty
    // result.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const unsigned char* text = sqlite3_column_text(statement, i);
                // SQLite returns a null pointer for NULL, and a std::string must not be built from
                // one; such a column becomes an empty text.
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one open. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The report assembled source by source, as a reader would first write it.
std::string referenceReport(const std::string& path, int executionId) {
    // Shared by both queries, so the source list and the timelines cover the same moments. The
    // inner joins drop a moment that lacks its frame, source or step, and the last one keeps a
    // single execution.
    const std::string joins =
        " FROM STACK_MOMENT AS SM INNER JOIN STACK_FRAME AS SF ON SM.STACKFRAMEID = SF.ID"
        " INNER JOIN SOURCE ON SOURCEID = SOURCE.ID"
        " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = " +
        std::to_string(executionId);
    std::string report = "{ \"sources\" : [";
    // Grouping leaves one row for a source however many moments it has, and a source without any
    // gets no row.
    const auto sources =
        queryRows(path, "SELECT SOURCE.ID, SOURCENAME, COMPILEDATE" + joins +
                            " GROUP BY SOURCE.ID, SOURCENAME, COMPILEDATE ORDER BY SOURCE.ID");
    for (size_t s = 0; s < sources.size(); ++s) {
        if (s > 0) report += ",";
        report += "{\"source\":\"" + sources[s][1] + "\",\"compiledate\": \"" + sources[s][2] +
                  "\",\"timelines\" : [";
        // Equal time stamps are put in the order of the steps; without the second key their order
        // would be left to the database.
        const auto moments = queryRows(path, "SELECT TIMESTAMP, FUNCTIONNAME, SOURCELINE" + joins +
                                                 " WHERE SOURCE.ID = " + sources[s][0] +
                                                 " ORDER BY TIMESTAMP, TIMELINEID");
        for (size_t m = 0; m < moments.size(); ++m) {
            if (m > 0) report += ",";
            report += "{\"timestamp\":" + moments[m][0] + ",\"function\": \"" + moments[m][1] +
                      "\",\"line\": " + moments[m][2] + "}";
        }
        report += "]}";
    }
    return report + "]}";
}

// Three executions interleaved over eight sources, time stamps scrambled
// and often equal, sources inserted in descending id order.
std::string generatedRecordingSql() {
    std::ostringstream sql;
    // One transaction around all the inserts spares SQLite a commit for each row.
    sql << testsupport::recordingSchemaSql() << "BEGIN;\n";
    for (int source = 8; source >= 1; --source) {
        sql << "INSERT INTO SOURCE VALUES (" << source * 10 << ", 'SRC" << source
            << ".QX', '2023-12-" << 10 + source << "');\n";
        for (int f = 0; f < 2; ++f)
            sql << "INSERT INTO STACK_FRAME VALUES (" << source * 10 + f << ", " << source * 10
                << ", 'FN" << source << "_" << f << "');\n";
    }
    unsigned state = 12345;
    for (int step = 1; step <= 600; ++step) {
        // Unsigned arithmetic wraps, so the fixed start gives the same sequence each time. With 32
        // bits, step 1 gives 3554416254, and from that source 1, frame 10 and time stamp 1115.
        state = state * 1103515245u + 12345u;
        const int source = 1 + static_cast<int>((state >> 16) % 7);  // source 8 is never run
        const int frame = source * 10 + static_cast<int>((state >> 8) % 2);
        // 600 steps share 150 time stamps, so ties are certain.
        const int timestamp = 1000 + static_cast<int>((state >> 4) % 150);
        // Runs from 1999 down to 1400, so a report that broke ties by moment id would come out in
        // the wrong order.
        const int momentId = 2000 - step;  // moment ids run against the steps
        sql << "INSERT INTO STACK_MOMENT VALUES (" << momentId << ", " << frame << ", " << step % 90
            << ", 1, " << step << ", " << timestamp << ");\n";
        // Steps go to executions 2, 3 and 1 in turn, 200 to each; execution 4 gets none.
        sql << "INSERT INTO TIMELINE VALUES (" << step << ", " << 1 + step % 3 << ", " << momentId
            << ");\n";
    }
    sql << "COMMIT;\n";
    return sql.str();
}

TEST(SourcesReport, OnePassMatchesTheSourceBySourceReport) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, generatedRecordingSql());
    for (int execution = 1; execution <= 4; ++execution) {
        orvreplay::ReplayHalvornEmulator emulator(path, std::to_string(execution));
        const std::string expected = referenceReport(path, execution);
        EXPECT_EQ(emulator.getSourcesWithTimeline(), expected) << "execution " << execution;
        if (execution == 4) {
            EXPECT_EQ(expected, "{ \"sources\" : []}") << "an execution without steps";
        }
    }
}

TEST(SourcesReport, EachSourceTimelineEqualsItsPartOfTheReport) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, generatedRecordingSql());
    orvreplay::ReplayHalvornEmulator emulator(path, "2");
    const std::string report = emulator.getSourcesWithTimeline();
    const std::string opening = "\"timelines\" : [";
    size_t from = 0;
    int sourcesSeen = 0;
    // The report lists sources by ascending id, so counting up from 10 to 70 meets them in the
    // order of the text.
    for (int source = 1; source <= 7; ++source) {
        const std::string timeline = emulator.getTimeline(source * 10);
        ASSERT_FALSE(timeline.empty()) << "source " << source;
        const size_t at = report.find(opening, from);
        ASSERT_NE(at, std::string::npos);
        const size_t start = at + opening.size();
        // The first "]}" after the opening ends this source's list, because the moments inside it
        // contain no square bracket.
        const size_t end = report.find("]}", start);
        EXPECT_EQ(report.substr(start, end - start), timeline) << "source " << source;
        // The next search starts here, so that it finds the following source and not this one
        // again.
        from = end;
        ++sourcesSeen;
    }
    EXPECT_EQ(report.find(opening, from), std::string::npos) << "no further source";
    EXPECT_EQ(sourcesSeen, 7);
    EXPECT_EQ(emulator.getTimeline(80), "") << "a source the execution never ran";
    EXPECT_EQ(emulator.getTimeline(12345), "") << "an unknown source";
}

TEST(SourcesReport, UnreadableDatabaseGivesEmptyTexts) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::writeFile(path, "not a database");
    orvreplay::ReplayHalvornEmulator emulator(path, "1");
    // The whole report keeps its empty frame, while a single timeline is just an empty text.
    EXPECT_EQ(emulator.getSourcesWithTimeline(), "{ \"sources\" : []}");
    EXPECT_EQ(emulator.getTimeline(1), "");
}

}  // namespace
