// The executions index read member by member: in name order, the last of a
// name given twice, members that are no execution left out, and an index
// past its bound refused before a byte of it is read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "package/ExecutionsIndex.h"
#include "tests/support/TempDir.h"

namespace {

std::string execution(int id, const std::string& alias) {
    return R"j({"id": )j" + std::to_string(id) +
           R"j(, "recordingStart": 0, "recordingEnd": 1, "Alias": ")j" + alias +
           R"j(", "Description": "", "Environment": "", "serverAddress": "", "serverBuild": "",
           "startProgram": ""})j";
}

std::string directoryWithIndex(const std::string& text) {
    const std::string directory = testsupport::makeTempDir(testsupport::testTmpDir(), "work") + "/";
    testsupport::writeFile(directory + orvreplay::executionsIndexName, text);
    return directory;
}

TEST(ExecutionsIndex, MembersAreReadInNameOrderAndTheLastOfANameWins) {
    const std::string directory = directoryWithIndex(
        R"j({"Execution(2)": )j" + execution(2, "first two") + R"j(, "Other": {"id": "x"},
            "Execution(1)": )j" +
        execution(1, "one") + R"j(, "Notes": [1, {"a": 2}],
            "Execution(2)": )j" +
        execution(2, "last two") + "}");
    orvreplay::ReplayResponse response;
    EXPECT_TRUE(orvreplay::readExecutionsInfo(directory, response)) << response.message;
    ASSERT_EQ(response.execs.size(), 2u);
    EXPECT_EQ(response.execs[0].alias, "one");
    EXPECT_EQ(response.execs[1].alias, "last two");
}

TEST(ExecutionsIndex, AnIndexPastItsBoundIsRefusedUnread) {
    const std::string directory = directoryWithIndex("");
    const std::string path = directory + orvreplay::executionsIndexName;
    // Sparse: it takes no room on the disk.
    ASSERT_EQ(::truncate(path.c_str(), 65ll * 1024 * 1024), 0);
    orvreplay::ReplayResponse response;
    EXPECT_FALSE(orvreplay::readExecutionsInfo(directory, response));
    EXPECT_EQ(response.message, path + ": holds 68157440 bytes; at most 67108864 are read");
    EXPECT_TRUE(response.execs.empty());
}

}  // namespace
