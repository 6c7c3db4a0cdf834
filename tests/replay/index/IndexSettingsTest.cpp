// What the environment asks of index files, and where they go: QX_REPLAY_INDEX
// and QX_REPLAY_INDEX_LIMIT read, a value that does not parse ignored; the
// cache folder under XDG_CACHE_HOME, else ~/.cache, and none without either.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "replay/index/IndexCache.h"

namespace {

using orvreplay::index::IndexSettings;
using orvreplay::index::kDefaultCacheLimit;

// Sets (or, for nullptr, unsets) a variable for the scope's life.
class Variable {
  public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass string
    // literals.
    Variable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because the pointer from getenv may stop being valid once setenv changes the
            // variable.
            before = old;
            had = true;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back the earlier value even when the scope is left early, so one test's environment
    // does not reach the next.
    ~Variable() {
        if (had) {
            setenv(name, before.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

  private:
    const char* name;
    std::string before;
    // Tells a variable that was set to nothing from one that was not set: the first is restored as
    // empty, the second removed.
    bool had = false;
};

TEST(IndexSettings, TheEnvironmentTurnsIndexFilesOffOrAlwaysAndSetsTheLimit) {
    // The mode and the limit are judged apart. An unknown mode such as sometimes acts as if unset,
    // and a limit of 0 is a real value, while a negative number, a trailing unit or a number too
    // large for 64 bits leaves the default.
    const struct Case {
        const char* mode;
        const char* limit;
        bool enabled;
        bool always;
        std::uint64_t cacheLimit;
    } cases[] = {
        {nullptr, nullptr, true, false, kDefaultCacheLimit},
        {"on", "1048576", true, false, 1048576},
        {"off", nullptr, false, false, kDefaultCacheLimit},
        {"always", "0", true, true, 0},
        {"sometimes", "-5", true, false, kDefaultCacheLimit},
        {"", "12 GB", true, false, kDefaultCacheLimit},
        {"on", "99999999999999999999999", true, false, kDefaultCacheLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode ? c.mode : "(unset)") + " " + (c.limit ? c.limit : ""));
        const Variable mode("QX_REPLAY_INDEX", c.mode);
        const Variable limit("QX_REPLAY_INDEX_LIMIT", c.limit);
        const IndexSettings settings = orvreplay::index::indexSettingsFromEnvironment();
        EXPECT_EQ(settings.enabled, c.enabled);
        EXPECT_EQ(settings.always, c.always);
        EXPECT_EQ(settings.cacheLimit, c.cacheLimit);
    }
}

TEST(IndexSettings, TheEnvironmentSetsWhichLoadsKeepTheirArraysInAFile) {
    // The two variables have different ranges. Zero is accepted as a size to start from but not as
    // a block size, where 1 still is; 2147483648 is likewise accepted for the first and refused
    // for the second. A refused block size gives 1 << 20, which is 1048576 bytes.
    const struct Case {
        const char* from;
        const char* block;
        std::uint64_t boundedFrom;
        std::size_t spillBlockBytes;
    } cases[] = {
        {nullptr, nullptr, orvreplay::index::kDefaultBoundedFrom, std::size_t{1} << 20},
        {"0", "4096", 0, 4096},
        {"2147483648", "1", 2147483648ULL, 1},
        {"-1", "0", orvreplay::index::kDefaultBoundedFrom, std::size_t{1} << 20},
        {"1 GB", "2147483648", orvreplay::index::kDefaultBoundedFrom, std::size_t{1} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from ? c.from : "(unset)") + " " + (c.block ? c.block : ""));
        const Variable from("QX_REPLAY_BOUNDED_FROM", c.from);
        const Variable block("QX_REPLAY_BOUNDED_BLOCK", c.block);
        const IndexSettings settings = orvreplay::index::indexSettingsFromEnvironment();
        EXPECT_EQ(settings.boundedFrom, c.boundedFrom);
        EXPECT_EQ(settings.spillBlockBytes, c.spillBlockBytes);
    }
}

TEST(IndexSettings, TheCacheFolderLiesUnderTheUsersCacheHome) {
    IndexSettings settings;
    {
        const Variable cache("XDG_CACHE_HOME", "/somewhere/cache");
        const Variable home("HOME", "/home/dev");
        EXPECT_EQ(orvreplay::index::cacheFolderOf(settings), "/somewhere/cache/qxreplay");
    }
    {
        // A relative XDG_CACHE_HOME is ignored, as the XDG base directory
        // convention asks: only an absolute path names a cache folder.
        const Variable cache("XDG_CACHE_HOME", "relative/cache");
        const Variable home("HOME", "/home/dev");
        EXPECT_EQ(orvreplay::index::cacheFolderOf(settings), "/home/dev/.cache/qxreplay");
    }
    {
        const Variable cache("XDG_CACHE_HOME", nullptr);
        const Variable home("HOME", nullptr);
        EXPECT_EQ(orvreplay::index::cacheFolderOf(settings), "");
    }
    // A folder given in the settings wins over the environment and is used as it stands, with no
    // qxreplay added below it.
    settings.folder = "/given";
    EXPECT_EQ(orvreplay::index::cacheFolderOf(settings), "/given");
}

}  // namespace
