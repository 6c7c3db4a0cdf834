#pragma once
// The log file as a Boost.Log sink backend that opens its files itself: the
// name is fixed and lies in a temporary directory that others may write to,
// so a file is never opened through a symbolic link planted at that name,
// a new one is created with mode 0600, and only a regular file of the user's
// own, with no other hard link, is written. Rotation is the text-file
// backend's: the counter starts at 0 in every run, an existing file is
// appended to, a new file is started before a record that would bring the
// current one to the rotation size or when the time predicate says so
// (neither is asked for the first record of a file), and every record is
// written through at once. A file that cannot be opened or written ends the
// log for the rest of the run.

#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/frontend_requirements.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace qxapp {

// Opens path for appending as described above. Returns the descriptor, or
// -1 with problem set to a sentence naming the file and what is wrong.
int openPrivateLogFile(const std::string& path, std::string& problem);

class PrivateLogFile : public boost::log::sinks::basic_formatted_sink_backend<
                           char, boost::log::sinks::synchronized_feeding> {
  public:
    struct Settings {
        std::string pattern;  // the file name; "%N" is replaced by the counter
        std::uintmax_t rotationSize = 0;
        std::function<bool()> rotateByTime;                 // asked before a record
        std::function<void(const std::string&)> onFailure;  // a file cannot be opened or written
    };

    explicit PrivateLogFile(Settings settings);
    ~PrivateLogFile();
    PrivateLogFile(const PrivateLogFile&) = delete;
    PrivateLogFile& operator=(const PrivateLogFile&) = delete;

    // Opens the first file. Returns an empty string, or why it cannot be.
    std::string open();
    // Called by the sink frontend under its lock, one record at a time.
    void consume(const boost::log::record_view& record, const string_type& line);

    // The name of the file with the given counter.
    std::string fileName(unsigned counter) const;

  private:
    void rotate();
    bool writeLine(const string_type& line);

    // Guarded by the sink frontend's lock (synchronized feeding), like every
    // call into this backend after open().
    Settings settings_;
    int fd_ = -1;                 // -1 once a file failed: records are dropped
    unsigned counter_ = 0;        // of the current file
    std::uintmax_t written_ = 0;  // bytes in the current file
    bool fileHasRecord_ = false;  // a record of this run is in the current file
};

}  // namespace qxapp
