// The fast load shared among threads: whatever the number of threads and of
// runs each table is cut into, the timeline is the reference statements'
// one; the runs cover every rowid once, the stable order of a table's rows
// places equal keys as given, and the load sees the processors it may run on.

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "replay/load/LoadMeter.h"
#include "replay/load/RecordingLoad.h"
#include "replay/load/RecordingShape.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/load/fast/FastLoad.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/LoadWorkers.h"
#include "replay/load/fast/ReadOnlyDatabase.h"
#include "replay/load/fast/RowRanges.h"
#include "replay/timeline/StableOrder.h"
#include "tests/replay/load/RecordingLoadCases.h"
#include "tests/replay/timeline/TimelineDump.h"
#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace {

namespace fastload = orvreplay::fastload;

// The fast load alone (no fallback), by a plan of `threads` threads and
// tables cut into runs of at least `rowsPerRun` rowids.
std::string loadByPlan(const std::string& path, const std::string& executionId, unsigned threads,
                       std::uint64_t rowsPerRun, const std::vector<int>& steps) {
    // The connection opened here closes when the function returns, so the timeline is dumped first
    // and only a string leaves. An exception from any of the steps goes straight to the caller.
    const fastload::ReadOnlyDatabase database(path);
    fastload::requireHandledShape(database.get());
    const fastload::RecordingSurvey survey = fastload::surveyRecording(database.get());
    orvreplay::LoadMeter meter(nullptr);
    const fastload::FastLoad load = fastload::loadFast(
        database.get(), path, executionId, survey, fastload::LoadPlan{threads, rowsPerRun}, meter);
    return replaytest::dumpTimeline(*load.timeline, steps);
}

// One way to share out a load: the number of threads, and the fewest rowids a run may hold. With a
// floor of 3, a table of 8 rowids can be cut into two runs at most.
struct Plan {
    unsigned threads;
    std::uint64_t rowsPerRun;
};
// Floors this low let even a table of a few rows be cut, so the joins between runs are tested on
// the small recordings too. The plan of one thread has the cutting without the sharing.
const Plan kPlans[] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {5, 3}};

// Dumps the reference timeline once and compares the dump of each plan with it. Both sides are
// dumped at the same list of steps, since different lists could make equal timelines look
// different. A failed ASSERT returns from this helper only, so the caller's loop goes on to its
// next case.
void expectEveryPlanGivesTheStatementsTimeline(const std::string& path,
                                               const std::string& executionId) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::vector<int> steps = replaytest::recordedSteps(database);
    const std::string expected = replaytest::dumpTimeline(
        *orvreplay::loadTimelineByStatements(database, executionId), steps);
    // The expected timeline is a string by now, and loadByPlan opens the file by itself, so this
    // connection is no longer needed.
    sqlite3_close(database);
    for (const Plan& plan : kPlans) {
        SCOPED_TRACE(std::to_string(plan.threads) + " threads, runs of " +
                     std::to_string(plan.rowsPerRun) + " rowids or more");
        std::string actual;
        // A load that throws ends the comparison for this recording, under the trace of its plan;
        // a mere difference in the dumps lets the remaining plans run.
        ASSERT_NO_THROW(actual =
                            loadByPlan(path, executionId, plan.threads, plan.rowsPerRun, steps));
        EXPECT_EQ(replaytest::firstDifference(expected, actual), "");
    }
}

TEST(FastLoadRuns, AnyShareOfTheRunsGivesTheStatementsTimeline) {
    for (const replaytest::LoadCase& c : replaytest::loadCases()) {
        // loadByPlan has no statements to fall back on, so the cases expected to take another path
        // are left out.
        if (c.path != orvreplay::LoadPath::Fast) continue;
        SCOPED_TRACE(c.name);
        const std::string path = testsupport::testTmpDir() + "/runs.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(path, "PRAGMA synchronous = OFF;" + c.sql));
        expectEveryPlanGivesTheStatementsTimeline(path, c.executionId);
    }
}

// One execution of 3,000 moments, each changing three variables (a few of
// the texts longer than a chunk of the value arena), and a second execution
// whose rows lie between them; values in storage order, and written
// backwards. The second execution names few of the texts: the others are
// dropped from its timeline.
std::string manyChangesSql(bool valuesBackwards) {
    // Execution 2 gets the 30 moments whose ID is a multiple of 100, execution 1 the other 2970.
    // In VARIABLEMOMENTENTITY, i = 5 writes row 6 with variable 3 and moment 2; the division drops
    // the remainder, so rows 4 to 6 share that moment.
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
    // Each of the 9000 values is named exactly once either way: row 1 names value 1 in storage
    // order, value 9000 backwards.
    sql += valuesBackwards ? "9000 - i" : "i + 1";
    // The long texts are values 2, 902 and so on up to 8102, ten in all. In storage order value
    // 902 is named at i = 901, in moment 301, and all ten belong to execution 1. Backwards it is
    // named at i = 8098, in moment 2700, and all ten belong to execution 2.
    sql += R"sql(, i / 3 + 1, i / 3 + 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000)
INSERT INTO VARIABLE_VALUE SELECT i, CASE WHEN i % 3 = 2 THEN 'Character' ELSE 'Numeric' END,
  CASE WHEN i % 900 = 2 THEN printf('%.*c', 1100000 + i, 'a') ELSE CAST(i AS TEXT) END FROM n;
)sql";
    return sql;
}

TEST(FastLoadRuns, ManyChangesAndLongTextsGiveTheStatementsTimeline) {
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "values written backwards" : "values in order");
        const std::string path = testsupport::testTmpDir() + "/many.rpl";
        ASSERT_NO_THROW(testsupport::buildDatabase(
            path, "PRAGMA synchronous = OFF;" + manyChangesSql(backwards)));
        // Execution 1 has 8910 changes and execution 2 only 90, scattered over the same tables, so
        // a run may hold no row of the second.
        for (const char* execution : {"1", "2"}) {
            SCOPED_TRACE(std::string("execution ") + execution);
            expectEveryPlanGivesTheStatementsTimeline(path, execution);
        }
        // In storage order, the second execution names none of the long
        // texts (11 MB of them), and keeps none.
        if (backwards) continue;
        // Two of the long texts alone take at least 2,200,904 bytes, more than the 2,097,152
        // allowed here. Backwards, the second execution names all ten, so the bound cannot hold
        // for that order.
        const orvreplay::RecordingLoad second = orvreplay::loadRecording(path, "2", nullptr);
        EXPECT_LT(second.timeline->changes().bytes(), std::size_t{2} << 20);
    }
}

TEST(FastLoadRuns, RunsCoverEveryRowidOnceInOrder) {
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
    // The widest range holds 2^64 rowids, one more than std::uint64_t can count, and the ranges at
    // either end leave no room to step past their first or last rowid. These catch arithmetic that
    // overflows while cutting.
    const struct {
        fastload::RowRange all;
        std::uint64_t pieces;
    } cases[] = {{{1, 0}, 4},
                 {{5, 5}, 4},
                 {{1, 10}, 1},
                 {{1, 10}, 3},
                 {{1, 10}, 10},
                 {{1, 10}, 1000},
                 {{-7, 7}, 4},
                 {{1, 1000003}, 7},
                 {{kLowest, kHighest}, 5},
                 {{kHighest - 2, kHighest}, 2},
                 {{kLowest, kLowest + 9}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.all.first) + ".." + std::to_string(c.all.last) + " in " +
                     std::to_string(c.pieces));
        const std::vector<fastload::RowRange> runs = fastload::splitRange(c.all, c.pieces);
        ASSERT_FALSE(runs.empty());
        // There may be fewer runs than pieces asked for: ten rowids in 1000 pieces give ten runs
        // at most, as no run may be empty.
        EXPECT_LE(runs.size(), std::max<std::uint64_t>(c.pieces, 1));
        // An empty range still gives one run, itself empty, so a caller can count on having a
        // first run.
        if (c.all.empty()) {
            EXPECT_TRUE(runs.size() == 1 && runs[0].empty());
            continue;
        }
        // The outer ends match, no run is empty and each starts right after the one before;
        // together these leave no gap and no overlap.
        EXPECT_EQ(runs.front().first, c.all.first);
        EXPECT_EQ(runs.back().last, c.all.last);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_FALSE(runs[i].empty()) << i;
            if (i > 0) {
                EXPECT_EQ(runs[i - 1].last + 1, runs[i].first) << i;
            }
        }
    }
}

TEST(FastLoadRuns, TheStableOrderPlacesEqualKeysAsGiven) {
    // Keys above 2147483647 would sort before 0 if they were compared as signed numbers. For 3, 1,
    // 2, 1, 3, 0 the order is 5, 1, 3, 2, 0, 4: positions, not keys, with the equal keys at 1 and
    // 3 in their given order.
    std::vector<std::vector<std::uint32_t>> cases = {
        {}, {7}, {3, 1, 2, 1, 3, 0}, {4000000000U, 0, 4000000000U, 17, 0xffffffffU}};
    std::vector<std::uint32_t> dense;
    std::vector<std::uint32_t> sparse;
    std::uint32_t state = 1;
    for (int i = 0; i < 50000; ++i) {
        // Unsigned arithmetic wraps at 2^32, and the fixed start gives the same keys in every run
        // of the test. The dense keys have only 20000 possible values for 50000 places, so many
        // must repeat; the sparse ones use the whole 32 bits.
        state = state * 1103515245U + 12345U;
        dense.push_back(state % 20000);
        sparse.push_back(state);
    }
    cases.push_back(dense);
    cases.push_back(sparse);
    for (const std::vector<std::uint32_t>& keys : cases) {
        SCOPED_TRACE(keys.size());
        std::vector<std::uint32_t> expected(keys.size());
        for (std::uint32_t i = 0; i < keys.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        const auto order = orvreplay::orderByKeys(keys.data(), keys.size());
        EXPECT_EQ(std::vector<std::uint32_t>(order.begin(), order.end()), expected);
    }
}

TEST(FastLoadRuns, TheLoadSeesTheProcessorsItMayRunOn) {
    cpu_set_t all;
    // Process id 0 means the calling thread. The expected count is that of its affinity mask,
    // which can be smaller than the number of processors in the machine.
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int count = CPU_COUNT(&all);
    EXPECT_EQ(fastload::usableProcessors(), static_cast<unsigned>(count));
    if (count < 2) GTEST_SKIP() << "one processor: no narrower set to try";
    // The first two processors allowed, as taskset -c would leave them.
    cpu_set_t two;
    // The set is an uninitialized local, so its bits have to be cleared before two of them are
    // set.
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const unsigned seen = fastload::usableProcessors();
    // The full mask is put back before the count is judged, so a wrong count does not leave later
    // tests of this process on two processors.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(seen, 2u);
}

TEST(FastLoadRuns, WorkersRunEveryTaskAndRethrowTheFirstFailure) {
    const std::string path = testsupport::testTmpDir() + "/workers.rpl";
    ASSERT_NO_THROW(testsupport::buildDatabase(path, replaytest::recording()));
    const fastload::ReadOnlyDatabase database(path);
    fastload::LoadWorkers workers(path, 4, database.get(), nullptr);
    // The same workers take three lists in turn, which shows that they can be used again once a
    // list is done.
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> ran{0};
        std::atomic<int> connections{0};
        std::vector<fastload::LoadWorkers::Task> tasks;
        for (int i = 0; i < 40; ++i) {
            // The tasks hold references to the counters of this round and add to them from several
            // threads, hence the atomics. run must not return before the last task has ended, or
            // the counts below would be read too early.
            tasks.push_back([&](const fastload::ThreadReader& reader) {
                ++ran;
                if (reader.database != nullptr) ++connections;
            });
        }
        workers.run(std::move(tasks));
        EXPECT_EQ(ran.load(), 40);
        EXPECT_EQ(connections.load(), 40);
    }
    std::atomic<int> ran{0};
    std::vector<fastload::LoadWorkers::Task> failing;
    failing.push_back(
        [](const fastload::ThreadReader&) { throw std::runtime_error("the first task failed"); });
    // Slow, so that the failure of the first is known long before the last would start.
    for (int i = 0; i < 40; ++i) {
        failing.push_back([&](const fastload::ThreadReader&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++ran;
        });
    }
    // The exception has to arrive on the calling thread with its type and text kept; ADD_FAILURE
    // is reached only if run returns normally.
    try {
        workers.run(std::move(failing));
        ADD_FAILURE() << "the failure was not rethrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the first task failed");
    }
    // How many tasks had started before the failure was noticed depends on timing, so the test
    // asks only that some of the 40 never ran.
    EXPECT_LT(ran.load(), 40);
    // The workers serve on after a failed list.
    std::atomic<int> after{0};
    // A failure remembered from the list before would be thrown again here.
    workers.run({[&](const fastload::ThreadReader&) { ++after; },
                 [&](const fastload::ThreadReader&) { ++after; }});
    EXPECT_EQ(after.load(), 2);
}

}  // namespace
