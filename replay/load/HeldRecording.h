#pragma once
// The recording a replay reads, held open from the moment the replay is
// made (before the launch is answered): while this lives, readPath() names
// the file it opened (/proc/self/fd/N), so that deleting the file or
// putting another one at its path changes nothing the replay reads. Every
// connection SQLite opens on that name, and the fast loader's page reader,
// reads the held file: the process's default SQLite VFS (installed by the
// first recording held) serves names of held descriptors itself, read-only,
// and hands every other name to the system's VFS unchanged. SQLite alone
// would not do: it resolves the name's link, which reads "… (deleted)"
// once the file is gone, and opens with O_NOFOLLOW.
//
// A recording that must be read by its path keeps it, and the log says
// why: a -wal or -journal file beside it (SQLite finds those by the name,
// and a transaction left in them belongs to the database), a database in
// WAL mode, a path SQLite reads as a URI, no /proc/self/fd.

#include <string>

namespace orvreplay {

class HeldRecording {
  public:
    // Opens the file; when it cannot be opened (the launch's check says
    // what is wrong) or must be read by its path, readPath() is the path.
    explicit HeldRecording(std::string path);
    ~HeldRecording();
    HeldRecording(const HeldRecording&) = delete;
    HeldRecording& operator=(const HeldRecording&) = delete;

    const std::string& path() const { return given; }
    // The name to open the recording by while this lives.
    const std::string& readPath() const { return opened; }
    bool held() const { return descriptor >= 0; }

  private:
    const std::string given;
    std::string opened;
    int descriptor = -1;
};

}  // namespace orvreplay
