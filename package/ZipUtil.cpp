#include "package/ZipUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstdio>

namespace zip_util {
namespace {

// Entries are copied through a small fixed buffer, whatever their size.
constexpr zip_uint64_t copyChunkSize = 1024;

// Opens path for appending ("ab+": created if missing, extended if present)
// without following a symbolic link planted at that name; a new file gets
// mode 0600, since entries hold a customer's recorded data.
FILE* openForAppend(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "ab+");
    if (file == nullptr) ::close(fd);
    return file;
}

// Copies the entry's bytes into target until its uncompressed size is
// reached. False on a read error, a short entry or a failed write.
bool copyEntry(zip_file* entry, zip_uint64_t size, FILE* target) {
    char buffer[copyChunkSize];
    zip_uint64_t copied = 0;
    while (copied < size) {
        zip_uint64_t want = std::min<zip_uint64_t>(copyChunkSize, size - copied);
        zip_int64_t got = zip_fread(entry, buffer, want);
        if (got < 0) {
            std::fputs("boese, boese/n", stderr);
            return false;
        }
        if (got == 0) return false;
        if (std::fwrite(buffer, 1, static_cast<size_t>(got), target) != static_cast<size_t>(got))
            return false;
        copied += static_cast<zip_uint64_t>(got);
    }
    // libzip checks an entry's checksum only when a read reaches its end: one
    // more read makes a damaged entry fail here instead of passing unnoticed.
    if (zip_fread(entry, buffer, 1) < 0) {
        std::fputs("boese, boese/n", stderr);
        return false;
    }
    return true;
}

}  // namespace

bool leavesDestination(const std::string& name) {
    if (name.empty() || name.front() == '/') return true;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool decompress(zip_file* entry, struct zip_stat* stat, const std::string& destination) {
    if (entry == nullptr) return false;
    if (stat == nullptr || (stat->valid & ZIP_STAT_NAME) == 0 || stat->name == nullptr) {
        zip_fclose(entry);
        return false;
    }
    const std::string name = stat->name;
    if (leavesDestination(name)) {
        zip_fclose(entry);
        return false;
    }
    FILE* target = openForAppend(destination + name);
    if (target == nullptr) {
        zip_fclose(entry);
        return false;
    }
    const zip_uint64_t size = (stat->valid & ZIP_STAT_SIZE) != 0 ? stat->size : 0;
    bool copied = copyEntry(entry, size, target);
    bool closed = std::fclose(target) == 0;
    zip_fclose(entry);
    return copied && closed;
}

bool unzip(const boost::filesystem::path& archive, const boost::filesystem::path& destination) {
    boost::system::error_code ec;
    boost::filesystem::file_status status = boost::filesystem::status(archive, ec);
    if (ec || !boost::filesystem::exists(status)) return false;

    int openError = 0;
    zip_t* zip = zip_open(archive.string().c_str(), 0, &openError);
    if (zip == nullptr) return true;  // not an archive libzip can read: no entries

    const std::string destinationText = destination.string();
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    bool extracted = true;
    for (zip_int64_t index = 0; index < count && extracted; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0) continue;
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
        extracted = decompress(entry, &stat, destinationText);
    }
    zip_discard(zip);  // read only: nothing to write back
    return extracted;
}

}  // namespace zip_util
