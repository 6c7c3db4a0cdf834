/*
 * Fixes the compile date, file names and long-run source for the replay tests and leaves the SQL
 * to testsupport. File names are constant, so a second buildRecording call under the same TMPDIR
 * replaces the first recording.
 */
#include "tests/support/ReplayFixture.h"

#include "tests/support/Recording.h"
#include "tests/support/TempDir.h"

namespace replaytest {

std::string recordingSql(const std::vector<Moment>& moments,
                         const std::vector<VariableChange>& changes, int executionId) {
    return testsupport::momentsRecordingSql(moments, changes, executionId, "2024-01-01");
}

std::string buildRecording(const std::vector<Moment>& moments,
                           const std::vector<VariableChange>& changes) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    testsupport::buildDatabase(path, recordingSql(moments, changes));
    return path;
}

std::string buildLongRecording(int count) {
    const std::string path = testsupport::testTmpDir() + "/long.rpl";
    testsupport::buildDatabase(path, testsupport::busyRecordingSql("LONG.QX", count, "i", 0));
    return path;
}

}  // namespace replaytest
