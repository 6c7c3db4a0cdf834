/*
 * Sets up the program's log and writes records to it without letting a logging failure reach the
 * caller as an exception. setUpLogFile joins the file pattern to the temporary directory, opens a
 * PrivateLogFile with it and adds that backend to the Boost.Log core behind a synchronous sink;
 * logInfo and logError then send their records through the core. Failures from setup, from the
 * core and from the backend's callback meet in reportLogFailure, which prints the first one only.
 * Where setup fails, logging is switched off in the core, so later records are discarded.
 */
#include "app/Logging.h"

#include <atomic>
#include <boost/filesystem.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>  // the rotation time predicate
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/log/support/date_time.hpp>
#include <boost/log/trivial.hpp>
#include <boost/log/utility/setup/common_attributes.hpp>
#include <boost/make_shared.hpp>
#include <cstdlib>
#include <exception>
#include <ios>
#include <iostream>

#include "app/PrivateLogFile.h"

namespace qxapp {
namespace {

namespace logging = boost::log;
namespace sinks = boost::log::sinks;
namespace expr = boost::log::expressions;
namespace keywords = boost::log::keywords;

constexpr unsigned long long kRotationSizeBytes = 10ull * 1024 * 1024;

std::atomic<bool> logFailureReported{false};

void reportLogFailure(const std::string& what) {
    // exchange returns the old value, so of several threads failing at once exactly one sees false
    // and prints.
    if (logFailureReported.exchange(true)) return;
    std::cerr << "qxreplay: running without the log file: " << what << std::endl;
}

// Installed on the logging core: a record that cannot be written (the file
// cannot be created, the disk is full) is dropped instead of unwinding into
// the code that logged it.
struct LogFailureHandler {
    // The bare throw rethrows the exception being handled, so this may be called only while one is
    // active; with none it would end the program.
    void operator()() const noexcept {
        try {
            throw;
        } catch (const std::exception& error) {
            reportLogFailure(error.what());
        } catch (...) {
            reportLogFailure("unknown error");
        }
    }
};

void writeRecord(logging::trivial::severity_level severity, const std::string& message) {
    try {
        logging::sources::severity_logger<logging::trivial::severity_level> logger;
        BOOST_LOG_SEV(logger, severity) << message;
    } catch (const std::exception& error) {
        reportLogFailure(error.what());
    }
}

}  // namespace

std::string logFilePatternPath() {
    boost::system::error_code error;
    const boost::filesystem::path tempDirectory = boost::filesystem::temp_directory_path(error);
    if (error) return std::string();
    // Joined as text: the pattern starts with "/", and a path join would let
    // it replace the directory instead of extending it.
    return tempDirectory.string() + kLogFilePattern;
}

void setUpLogFile() {
    try {
        // Supplies the TimeStamp and ThreadID attributes that the formatter below reads.
        logging::add_common_attributes();
        logging::core::get()->set_exception_handler(LogFailureHandler());

        const std::string fileName = logFilePatternPath();
        if (fileName.empty()) {
            // Without a sink the library would print records on stdout,
            // which carries only the report or the protocol.
            logging::core::get()->set_logging_enabled(false);
            const char* tmpdir = std::getenv("TMPDIR");
            reportLogFailure(std::string("no usable temporary directory (TMPDIR=") +
                             (tmpdir != nullptr ? tmpdir : "") + ")");
            return;
        }
        PrivateLogFile::Settings settings;
        settings.pattern = fileName;
        settings.rotationSize = kRotationSizeBytes;
        // This predicate turns true once a day at 12:00:00, so a long run changes files with the
        // first record after noon even below the size limit.
        settings.rotateByTime = sinks::file::rotation_at_time_point(12, 0, 0);
        settings.onFailure = reportLogFailure;
        auto backend = boost::make_shared<PrivateLogFile>(std::move(settings));
        // Opened before the sink exists, so a refused file leaves the core without a sink and with
        // logging off.
        const std::string problem = backend->open();
        if (!problem.empty()) {
            logging::core::get()->set_logging_enabled(false);
            reportLogFailure(problem);
            return;
        }
        using FileSink = sinks::synchronous_sink<PrivateLogFile>;
        auto sink = boost::make_shared<FileSink>(backend);
        // Severity is not part of the line: info and error records look the same in the file.
        sink->set_formatter(
            expr::stream
            << "[" << expr::attr<logging::attributes::current_thread_id::value_type>("ThreadID")
            << "]["
            << expr::format_date_time<boost::posix_time::ptime>("TimeStamp", "%d-%m-%Y %H:%M:%S")
            << "] - " << expr::smessage);
        logging::core::get()->add_sink(sink);
    } catch (const std::exception& error) {
        logging::core::get()->set_logging_enabled(false);
        reportLogFailure(error.what());
    }
}

void logInfo(const std::string& message) { writeRecord(logging::trivial::info, message); }

void logError(const std::string& message) { writeRecord(logging::trivial::error, message); }

}  // namespace qxapp
