#pragma once
// Writes small recordings for the variable tests: timeline moments and
// variable changes become SQL text run through testsupport::buildDatabase.

#include <string>

namespace testsupport {

class RecordingBuilder {
  public:
    // The execution every moment belongs to.
    static constexpr const char* kExecutionId = "7";

    // One timeline step; its TIMELINE, STACK_MOMENT and TIMELINEID share the id.
    RecordingBuilder& moment(int timelineId, const std::string& source, const std::string& function,
                             int line, int level);
    // One variable change taking effect at the step, recorded at that step's moment.
    RecordingBuilder& change(int step, int variableId, const std::string& modifier,
                             const std::string& name, const std::string& type,
                             const std::string& value, int parentId = 0, int treeLevel = 0);
    // Extra SQL appended as it is (NULL columns and other oddities).
    RecordingBuilder& sql(const std::string& text);

    // Builds the database in the test's temporary directory; returns its path.
    std::string build(const std::string& fileName = "tmp.rpl") const;
    // The whole SQL text of the recording, schema included.
    std::string sqlText() const;

  private:
    std::string statements;
    int nextValueId = 1;
    int nextChangeId = 1;
    int nextFrameId = 1;
    int nextSourceId = 1;
};

}  // namespace testsupport
