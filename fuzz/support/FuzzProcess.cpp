#include "fuzz/support/FuzzProcess.h"

#include <boost/filesystem.hpp>
#include <boost/log/core.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace qxfuzz {
namespace {

std::string makeSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    std::string pattern = base + "/qxfuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    boost::filesystem::create_directory(pattern + "/tmp");
    ::setenv("TMPDIR", (pattern + "/tmp").c_str(), 1);
    // Sessions keep no index files unless a run asks for them: one per input
    // would fill the sandbox's memory-backed folder over a long run, and the
    // index reader has a target of its own. Any that are asked for stay in
    // the sandbox, never in the user's cache folder.
    ::setenv("QX_REPLAY_INDEX", "off", 0);
    boost::filesystem::create_directory(pattern + "/cache");
    ::setenv("XDG_CACHE_HOME", (pattern + "/cache").c_str(), 1);
    return pattern;
}

void removeSandbox() {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(sandboxDir(), ignored);
}

}  // namespace

void quietProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    // The sandbox first, so that no session of the target runs with the
    // user's TMPDIR or cache folder.
    (void)sandboxDir();
    boost::log::core::get()->set_logging_enabled(false);
    static NullBuffer nowhere;
    std::cerr.rdbuf(&nowhere);
}

const std::string& sandboxDir() {
    static const std::string dir = [] {
        std::string made = makeSandbox();
        return made;
    }();
    // Registered once dir is built: exit handlers run in reverse, so removeSandbox comes before
    // the string's destruction.
    static const bool registered = std::atexit(removeSandbox) == 0;
    (void)registered;
    return dir;
}

std::string freshDirectory(const std::string& name) {
    const std::string path = sandboxDir() + "/" + name;
    boost::system::error_code ignored;
    // Only the last component is emptied: with "inner/a/b/work", whatever else lies in inner/a/b
    // stays.
    boost::filesystem::remove_all(path, ignored);
    boost::filesystem::create_directories(path);
    return path;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    require(static_cast<bool>(out), "cannot write a fuzz input file");
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void require(bool condition, const char* message) {
    if (condition) return;
    // C stdio still reaches stderr after quietProcess, which swaps only std::cerr's buffer.
    std::fprintf(stderr, "fuzz check failed: %s\n", message);
    std::abort();
}

}  // namespace qxfuzz
