// Shared main of every test program: each test runs with TMPDIR pointing at a
// fresh directory of its own, so log files and work directories never meet,
// and with XDG_CACHE_HOME inside it, so index files go there and never to
// the real home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace {

class PerTestTmpDir : public ::testing::EmptyTestEventListener {
  public:
    explicit PerTestTmpDir(std::string base) : base_(std::move(base)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        current_ = testsupport::makeTempDir(base_, "qxtest");
        setenv("TMPDIR", current_.c_str(), 1);
        setenv("XDG_CACHE_HOME", (current_ + "/cache").c_str(), 1);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        setenv("TMPDIR", base_.c_str(), 1);
        setenv("XDG_CACHE_HOME", (base_ + "/cache").c_str(), 1);
        // Keep the directory of a failed test for inspection.
        if (info.result() != nullptr && info.result()->Passed()) testsupport::removeTree(current_);
    }

  private:
    std::string base_;
    std::string current_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestTmpDir(base));
    return RUN_ALL_TESTS();
}
