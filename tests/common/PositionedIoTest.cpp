/*
 * Checks reads and writes at a given file offset on a real temporary file, which the fixture
 * creates empty for each test and removes afterwards, including short files and unusable
 * descriptors.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/PositionedIo.h"

namespace orvreplay {
namespace {

class PositionedIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
               "/positioned-io.bin";
        // Truncating keeps bytes left by an earlier run from filling the hole or lengthening the
        // short file.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::string path;
    int fd = -1;
};

TEST_F(PositionedIoTest, WritesAndReadsBackAtAnOffset) {
    const std::string text = "recorded bytes";
    ASSERT_TRUE(writeFully(fd, text.data(), text.size(), 4096));
    std::string back(text.size(), '\0');
    ASSERT_TRUE(readFully(fd, back.data(), back.size(), 4096));
    EXPECT_EQ(back, text);
    // The hole before the offset reads as zeros, and is part of the file.
    char hole[4] = {1, 1, 1, 1};
    ASSERT_TRUE(readFully(fd, hole, sizeof hole, 0));
    EXPECT_EQ(std::string(hole, sizeof hole), std::string(4, '\0'));
}

TEST_F(PositionedIoTest, AFileThatEndsShortFailsTheRead) {
    ASSERT_TRUE(writeFully(fd, "abc", 3, 0));
    char into[8] = {};
    // Three of the eight bytes exist; a partial read counts as failure.
    EXPECT_FALSE(readFully(fd, into, sizeof into, 0));
    EXPECT_FALSE(readFully(fd, into, 1, 3));   // wholly past the end
    EXPECT_TRUE(readFully(fd, into, 0, 100));  // nothing asked, nothing missing
}

TEST_F(PositionedIoTest, ADescriptorThatCannotDoItFails) {
    char into[1] = {};
    EXPECT_FALSE(readFully(-1, into, 1, 0));
    EXPECT_FALSE(writeFully(-1, "x", 1, 0));
    // The descriptor is valid but opened for reading only, so the write itself has to report the
    // error.
    const int readOnly = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(readOnly, 0);
    EXPECT_FALSE(writeFully(readOnly, "x", 1, 0));
    ::close(readOnly);
}

}  // namespace
}  // namespace orvreplay
