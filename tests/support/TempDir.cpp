/*
 * Gives tests their temporary directories and simple file access, holding no state between calls:
 * the location is read from the environment each time.
 */
#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

std::string makeTempDir(const std::string& base, const std::string& prefix) {
    std::string templ = base + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    // mkdtemp replaces the six X in place, so it needs a writable buffer ending in a zero byte.
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed under " + base);
    return std::string(buf.data());
}

std::string testTmpDir() {
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

void removeTree(const std::string& path) {
    boost::system::error_code ec;
    // Failures land in ec and are ignored, so a failed clean-up does not fail the test.
    boost::filesystem::remove_all(path, ec);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string folderState(const std::string& dir) {
    std::vector<std::string> entries;
    for (const auto& entry : boost::filesystem::directory_iterator(dir)) {
        struct stat status {};
        // lstat describes a symbolic link itself, not its target.
        lstat(entry.path().c_str(), &status);
        entries.push_back(entry.path().filename().string() + " " + std::to_string(status.st_size) +
                          " " + std::to_string(status.st_mtim.tv_sec) + "." +
                          std::to_string(status.st_mtim.tv_nsec));
    }
    // Directory iteration has no fixed order, so two listings are comparable only once sorted.
    std::sort(entries.begin(), entries.end());
    std::string state;
    for (const auto& entry : entries) state += entry + "\n";
    return state;
}

}  // namespace testsupport
