#include "replay/RecordingLoad.h"

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <exception>
#include <future>
#include <thread>

#include "replay/FastChangeLoad.h"
#include "replay/FastLoadValues.h"
#include "replay/FastMomentLoad.h"
#include "replay/RecordingLoader.h"
#include "replay/RecordingShape.h"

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

// The variable changes on a thread of their own, on their own connection:
// it reads VARIABLE while this thread reads TIMELINE, then waits for the
// execution's stack moments.
class ChangeThread {
public:
    ChangeThread(const std::string& path, const StackMomentSet& execution,
                 std::shared_future<void> executionRead)
        : worker([this, path, &execution, executionRead] { run(path, execution, executionRead); }) {}
    ~ChangeThread() {
        if (worker.joinable()) worker.join();
    }

    // The changes, once the thread is done; rethrows what stopped it.
    VariableCache take() {
        worker.join();
        if (failure) std::rethrow_exception(failure);
        return std::move(changes);
    }

private:
    void run(const std::string& path, const StackMomentSet& execution,
             const std::shared_future<void>& executionRead) {
        try {
            fastload::ReadOnlyDatabase database(path);
            fastload::loadChanges(
                database.get(),
                [&]() -> const StackMomentSet& {
                    executionRead.get();
                    return execution;
                },
                changes);
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // Written by the worker only, read after joining it.
    VariableCache changes;
    std::exception_ptr failure;
    std::thread worker;  // last: starts once the fields above exist
};

std::shared_ptr<const Timeline> loadFast(const std::string& path, const std::string& executionId) {
    fastload::ReadOnlyDatabase database(path);
    fastload::requireHandledShape(database.get());
    StackMomentSet execution;
    std::promise<void> executionRead;
    ChangeThread changeThread(path, execution, executionRead.get_future().share());
    TimelineBuilder builder;
    try {
        execution = fastload::readExecutionMoments(database.get(), executionId);
        executionRead.set_value();
        fastload::loadMoments(database.get(), execution, builder);
        builder.finishMoments();
    } catch (...) {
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

}  // namespace

RecordingLoad loadRecording(const std::string& databasePath, const std::string& executionId,
                            sqlite3* statements) {
    std::string reason;
    try {
        return RecordingLoad{loadFast(databasePath, executionId), LoadPath::Fast, std::string()};
    } catch (const fastload::UnhandledShape& shape) {
        reason = shape.what();
    } catch (const std::exception& error) {
        reason = std::string("the fast load failed: ") + error.what();
    }
    logFallback(reason);
    return RecordingLoad{loadTimelineByStatements(statements, executionId), LoadPath::Statements, reason};
}

}  // namespace orvreplay
