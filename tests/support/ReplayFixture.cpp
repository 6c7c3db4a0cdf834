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
    const std::string n = std::to_string(count);
    testsupport::buildDatabase(
        path,
        testsupport::recordingSchemaSql() +
            "INSERT INTO SOURCE VALUES (1, 'LONG.QX', '2024-01-01');\n"
            "INSERT INTO STACK_FRAME VALUES (1, 1, 'MAIN'), (2, 1, 'WORK');\n"
            "INSERT INTO VARIABLE VALUES (1, 'LOCAL', 'nStep', 1);\n"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            n +
            ")\n"
            "INSERT INTO STACK_MOMENT SELECT i, 1 + i % 2, i, 0, i, i FROM n;\n"
            "INSERT INTO TIMELINE SELECT ID, 1, ID FROM STACK_MOMENT;\n"
            "INSERT INTO VARIABLE_VALUE SELECT ID, 'Numeric', ID FROM STACK_MOMENT;\n"
            "INSERT INTO VARIABLEMOMENTENTITY SELECT ID, 1, ID, ID, ID, 0 FROM STACK_MOMENT;\n");
    return path;
}

}  // namespace replaytest
