#pragma once
// One file being written by an extraction. It is opened without following a
// symbolic link anywhere below the destination directory, created with mode
// 0600 (entries hold a customer's recorded data) or, when a file of that
// name is there already, extended. Unless it is kept, the destructor undoes
// the write: a file it created is removed, an extended one cut back to its
// old length, so a failed entry never leaves half its bytes behind.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zip_util {

class ExtractedFile {
  public:
    ExtractedFile() = default;
    ~ExtractedFile();
    ExtractedFile(const ExtractedFile&) = delete;
    ExtractedFile& operator=(const ExtractedFile&) = delete;

    // Opens destination (a directory string ending with "/") + name. Returns
    // an empty string on success, otherwise a sentence saying why not (a
    // symbolic link on the way, a missing folder, the system's reason).
    std::string open(const std::string& destination, const std::string& name);
    // Writes all bytes; false on a failed write (errno tells why).
    bool write(const char* data, size_t size);
    // Closes the file and keeps it; false when the close fails (a full disk).
    bool keep();

  private:
    void undo();

    int directory_ = -1;    // the folder the file is in
    int file_ = -1;         // the open file
    std::string leaf_;      // its name in that folder
    bool created_ = false;  // made by open, so undo removes it
    off_t oldLength_ = 0;   // the length of a file that open extended
};

}  // namespace zip_util
