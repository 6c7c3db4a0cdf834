#pragma once
// Recordings of any number of steps in shapes that differ on purpose, for
// the recording loader's checks and benchmarks. Every shape has the tables
// the recording server writes, 200 sources SRC001.QX .. SRC200.QX of five
// functions each (MAIN, FUNC1..FUNC4), execution 1 of the steps asked for,
// whose first step runs line 1 of SRC001.QX in MAIN (the only step on a
// line 1), two variable changes per step, and a small execution 2 after it
// in the same tables. The shapes:
//
//   bench       the benchmark's recording (bench/make_recording.sh): calls
//               three levels deep in runs of 50 steps, sixteen variables
//               per function (locals, a static, a private, a public, an
//               array ARR and an object OBJ with their elements and
//               members), every table's ids counting from 1 in step order;
//   sparse-ids  calls in runs of 30 steps, and sixteen new variables for
//               every call (over half a million at a million steps); the
//               ids of every table drawn from one sequence, so that they
//               are sparse and at least half the variables' are 2^20 or
//               more;
//   unordered   the bench shape, but every eighth step records its member
//               change before its own (6.25% of the change rows follow a
//               row of a higher TREELEVEL in the same stack moment);
//   shuffled    the bench shape with every table's ids shuffled, and the
//               TIMELINE rows stored in shuffled order: no table is stored
//               in the order its rows were recorded;
//   big-texts   the bench shape, with one value row in a hundred a text of
//               4 to 64 KiB, each text distinct;
//   deep        one function of a source recursing 10,000 levels deep
//               (steps / 4 when fewer steps), then returning, over and
//               over, each turn in another source;
//   wide-array  MAIN of SRC001.QX alone, filling its array ARR with one
//               element a step: an array of as many elements as steps.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The names above, in that order.
const std::vector<std::string>& recordingShapeNames();

// The steps of execution 2 in a recording of `steps` steps of execution 1.
std::int64_t secondExecutionSteps(std::int64_t steps);

// The depth of the deep shape's recursion at `steps` steps.
int recursionDepth(std::int64_t steps);

// Writes the recording of that shape at path, replacing the file there.
// Throws std::invalid_argument for a shape not listed or steps below 1,
// std::runtime_error when SQLite fails.
void writeShapedRecording(const std::string& shape, std::int64_t steps, const std::string& path);

}  // namespace testsupport
