#pragma once
// Extraction of zip archives (the replay package and the database archive
// inside it) into a directory, entry by entry, within a budget of bytes.

#include <zip.h>

#include <boost/filesystem/path.hpp>
#include <string>

#include "package/ExtractionBudget.h"

namespace zip_util {

struct Extraction {
    bool opened = false;  // the file could be read as a zip archive
    std::string problem;  // empty when every entry was extracted
};

// Extracts every entry of archive into destination (a directory string
// ending with "/"), counting what it writes against budget. The problem is
// empty when every entry was extracted, otherwise a sentence telling the
// fault: the file is missing, empty or no zip archive (opened is then
// false), or the first entry that is refused or fails. An entry is refused before anything of it is
// written when its name leaves the destination, it is a folder or a symbolic
// link, this budget has claimed its name already, or its declared size does
// not fit the budget or the disk's free space. An entry that fails while it
// is written (a read error, more or fewer bytes than declared, a failed
// write) is undone; the entries before it stay.
Extraction extractArchive(const std::string& archive, const std::string& destination,
                          ExtractionBudget& budget);

// extractArchive within the default limit for the archive's size, as a
// bool; a file that libzip cannot open counts as an archive without entries.
bool unzip(const boost::filesystem::path& archive, const boost::filesystem::path& destination);

// Appends one opened entry to destination + its name (files are created
// with mode 0600, an existing file of that name is extended) within the
// default limit, and closes the entry. Returns false when entry is null, the
// name is absolute or has a ".." component, the target cannot be opened (a
// symbolic link is never followed), or the entry does not hold exactly its
// declared size.
bool decompress(zip_file* entry, struct zip_stat* stat, const std::string& destination);

// True when name would be written outside the destination directory.
bool leavesDestination(const std::string& name);

}  // namespace zip_util
