#include "replay/load/RecordingLoad.h"

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "replay/load/RecordingShape.h"
#include "replay/load/ReferenceStatements.h"
#include "replay/load/fast/ChangeLoad.h"
#include "replay/load/fast/LoadSurvey.h"
#include "replay/load/fast/LoadValues.h"
#include "replay/load/fast/MomentLoad.h"
#include "replay/load/fast/MomentRuns.h"
#include "replay/load/fast/ReadOnlyDatabase.h"

namespace orvreplay {

namespace {

using fastload::StackMomentSet;

void logFallback(const std::string& reason) {
    try {
        boost::log::sources::severity_logger<boost::log::trivial::severity_level> logger;
        BOOST_LOG_SEV(logger, boost::log::trivial::warning)
            << "recording loaded by the reference statements, its shape is not handled by the fast "
               "loader: "
            << reason;
    } catch (...) {
        // A failing log never stops the load.
    }
}

// The variable changes on a thread of their own, on their own connection
// (and VARIABLE_VALUE on a third): it reads the upper half of TIMELINE and
// then VARIABLE while this thread reads the lower half, then waits for the
// execution's stack moments; once the changes are loaded, it decodes the
// runs of STACK_MOMENT this thread has not reached yet (MomentRuns.h).
class ChangeThread {
  public:
    ChangeThread(const std::string& path, const std::string& executionId,
                 const fastload::RecordingSurvey& survey, const fastload::TimelineRows& upperRows,
                 const StackMomentSet& execution, std::shared_future<void> executionRead,
                 fastload::MomentRuns& runs, LoadMeter& meter)
        : upperRead(upperReadPromise.get_future()),
          worker([this, path, executionId, survey, upperRows, &execution, executionRead, &runs,
                  &meter] {
              const LoadMeter::CountOnThisThread counting(&meter);
              run(path, executionId, survey, upperRows, execution, executionRead, runs);
          }) {}
    ~ChangeThread() {
        if (worker.joinable()) worker.join();
    }

    // The stack moments of the upper half of TIMELINE, not sealed, once
    // read; rethrows what stopped their reading.
    StackMomentSet& upperHalf() {
        upperRead.get();
        return upper;
    }

    // The changes, once the thread is done; rethrows what stopped it.
    VariableCache take() {
        worker.join();
        if (failure) std::rethrow_exception(failure);
        return std::move(changes);
    }

  private:
    void run(const std::string& path, const std::string& executionId,
             const fastload::RecordingSurvey& survey, const fastload::TimelineRows& upperRows,
             const StackMomentSet& execution, const std::shared_future<void>& executionRead,
             fastload::MomentRuns& runs) {
        try {
            fastload::ReadOnlyDatabase database(path);
            fastload::readExecutionMoments(database.get(), executionId, upperRows, upper);
            upperReadPromise.set_value();
            upperHalfTold = true;
            fastload::loadChanges(
                database.get(), path, survey,
                [&]() -> const StackMomentSet& {
                    executionRead.get();
                    return execution;
                },
                changes);
            runs.decodeFromLast(database.get(), execution);
        } catch (...) {
            failure = std::current_exception();
            // Releases the loading thread if it still waits for the upper half.
            if (!upperHalfTold) upperReadPromise.set_exception(failure);
        }
    }

    // Written by the worker only: upper before upperReadPromise is set, the
    // others read after joining it.
    StackMomentSet upper;
    std::promise<void> upperReadPromise;
    std::future<void> upperRead;
    bool upperHalfTold = false;
    VariableCache changes;
    std::exception_ptr failure;
    std::thread worker;  // last: starts once the fields above exist
};

// A small recording: the same reads one after the other, on one connection,
// TIMELINE in one piece.
std::shared_ptr<const Timeline> loadOnThisThread(sqlite3* database, const std::string& path,
                                                 const std::string& executionId,
                                                 const fastload::RecordingSurvey& survey) {
    StackMomentSet execution;
    fastload::readExecutionMoments(database, executionId, survey.timeline, execution);
    execution.seal();
    TimelineBuilder builder;
    fastload::MomentRuns runs(survey.stackMoments);
    fastload::loadMoments(database, execution, runs, builder);
    builder.finishMoments();
    fastload::loadChanges(
        database, path, survey, [&]() -> const StackMomentSet& { return execution; },
        builder.changes(), fastload::ValueReading::ThisConnection);
    return builder.finish();
}

std::shared_ptr<const Timeline> loadOnSeveralThreads(sqlite3* database, const std::string& path,
                                                     const std::string& executionId,
                                                     const fastload::RecordingSurvey& survey,
                                                     LoadMeter& meter) {
    const auto [lowerRows, upperRows] = fastload::halvesOfTimeline(survey.timeline);
    StackMomentSet execution;
    std::promise<void> executionRead;
    fastload::MomentRuns runs(survey.stackMoments);
    ChangeThread changeThread(path, executionId, survey, upperRows, execution,
                              executionRead.get_future().share(), runs, meter);
    TimelineBuilder builder;
    try {
        fastload::readExecutionMoments(database, executionId, lowerRows, execution);
        execution.absorb(changeThread.upperHalf());
        execution.seal();
        executionRead.set_value();
        fastload::loadMoments(database, execution, runs, builder);
        builder.finishMoments();
    } catch (...) {
        // The change thread decodes no more runs.
        runs.close();
        // Releases the change thread if it still waits for the stack moments.
        try {
            executionRead.set_exception(std::current_exception());
        } catch (const std::future_error&) {
        }
        throw;
    }
    builder.changes() = changeThread.take();
    return builder.finish();
}

// Below this many rows to scan, the threads cost more than they save:
// opening the other connections, reading the schema again, starting the
// threads and handing values over. Measured on the benchmark's recordings:
// at 10 thousand steps (78 thousand rows) the calling thread alone takes
// three quarters of the wall and CPU time of several threads; at 200
// thousand steps (1.5 million rows) it alone needs 0.44 s of CPU time where
// several threads finish in 0.23 s. The cost of the threads is fixed and
// their gain grows with the rows, which puts the even point near 30
// thousand steps (250 thousand rows).
constexpr std::uint64_t kMostRowsOnOneThread = 250000;

std::shared_ptr<const Timeline> loadFast(const std::string& path, const std::string& executionId,
                                         LoadThreads threads, LoadMeter& meter) {
    meter.stopIfCancelled();
    const LoadMeter::CountOnThisThread counting(&meter);
    fastload::ReadOnlyDatabase database(path);
    fastload::requireHandledShape(database.get());
    const fastload::RecordingSurvey survey = fastload::surveyRecording(database.get());
    meter.expectRows(survey.rowsToScan);
    const bool oneThread =
        threads == LoadThreads::CallingOnly ||
        (threads == LoadThreads::BySize && survey.rowsToScan < kMostRowsOnOneThread);
    if (oneThread) return loadOnThisThread(database.get(), path, executionId, survey);
    return loadOnSeveralThreads(database.get(), path, executionId, survey, meter);
}

// While one lives, the statements on the connection stop soon after the
// caller asks the load to stop: SQLite's progress handler interrupts them.
class InterruptWhenCancelled {
  public:
    InterruptWhenCancelled(sqlite3* database, const std::atomic<bool>* cancelled)
        : database(cancelled != nullptr ? database : nullptr) {
        if (this->database == nullptr) return;
        sqlite3_progress_handler(this->database, kStepsPerCheck, &interrupts,
                                 const_cast<std::atomic<bool>*>(cancelled));
    }
    ~InterruptWhenCancelled() {
        if (database != nullptr) sqlite3_progress_handler(database, 0, nullptr, nullptr);
    }
    InterruptWhenCancelled(const InterruptWhenCancelled&) = delete;
    InterruptWhenCancelled& operator=(const InterruptWhenCancelled&) = delete;

  private:
    static constexpr int kStepsPerCheck = 100000;
    static int interrupts(void* cancelled) {
        return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
    }
    sqlite3* database;
};

}  // namespace

RecordingLoad loadRecording(const std::string& databasePath, const std::string& executionId,
                            sqlite3* statements, const LoadProgress& progress, LoadThreads threads,
                            const std::atomic<bool>* cancelled) {
    LoadMeter meter(progress, cancelled);
    std::string reason;
    try {
        RecordingLoad load{loadFast(databasePath, executionId, threads, meter), LoadPath::Fast,
                           std::string()};
        meter.finish();
        return load;
    } catch (const LoadCancelled&) {
        throw;
    } catch (const fastload::UnhandledShape& shape) {
        reason = shape.what();
    } catch (const std::exception& error) {
        reason = std::string("the fast load failed: ") + error.what();
    }
    meter.stopIfCancelled();
    logFallback(reason);
    std::shared_ptr<const Timeline> timeline;
    {
        const InterruptWhenCancelled interrupting(statements, cancelled);
        timeline = loadTimelineByStatements(statements, executionId);
    }
    // An interrupted statement reads as the end of its rows: the timeline is cut short.
    meter.stopIfCancelled();
    RecordingLoad load{std::move(timeline), LoadPath::Statements, reason};
    meter.finish();
    return load;
}

}  // namespace orvreplay
