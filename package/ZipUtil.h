#pragma once
// Extraction of zip archives (the replay package and the database archive
// inside it) into a directory, entry by entry, flat.

#include <zip.h>

#include <boost/filesystem/path.hpp>
#include <string>

namespace zip_util {

// Extracts every entry of the archive into destination (a directory string
// ending with "/"). True when every entry was extracted; a file that libzip
// cannot open counts as an archive without entries. False when the archive
// does not exist, or at the first entry that cannot be read or written or
// whose name would leave the destination (entries already written stay).
bool unzip(const boost::filesystem::path& archive, const boost::filesystem::path& destination);

// Appends one opened entry to destination + its name (files are created with
// mode 0600, an existing file of that name is extended). Returns false when
// entry is null, the name is absolute or has a ".." component, the target
// cannot be opened (a symbolic link is never followed), or the entry cannot
// be read in full.
bool decompress(zip_file* entry, struct zip_stat* stat, const std::string& destination);

// True when name would be written outside the destination directory.
bool leavesDestination(const std::string& name);

}  // namespace zip_util
