#include "common/LogRecord.h"

#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/trivial.hpp>
#include <mutex>

namespace qxlog {

namespace {

// Orders the records of all threads. Boost.Log sets itself up lazily and
// guards its state with its own locks and atomics, in a library the thread
// checker cannot see into: the first records of two threads at once (the
// index writer's and the checkpoints' after a first stop) were reported as a
// race. Records are few enough that one lock costs nothing measurable.
std::mutex recordLock;

void write(boost::log::trivial::severity_level severity, const std::string& message) {
    try {
        const std::lock_guard<std::mutex> lock(recordLock);
        // One logger per thread (this kind is not for sharing between
        // threads): making one for every record built its attribute set
        // anew each time, a cost the replay's frequent records paid.
        thread_local boost::log::sources::severity_logger<boost::log::trivial::severity_level>
            logger;
        BOOST_LOG_SEV(logger, severity) << message;
    } catch (...) {
        // A failing log never ends the caller.
    }
}

}  // namespace

void error(const std::string& message) { write(boost::log::trivial::error, message); }
void warning(const std::string& message) { write(boost::log::trivial::warning, message); }
void info(const std::string& message) { write(boost::log::trivial::info, message); }

}  // namespace qxlog
