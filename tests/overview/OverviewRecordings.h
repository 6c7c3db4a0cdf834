#pragma once
// Small recordings for the overview's tests, built from SQL text at test
// time, and look-ups into the overview read from them.

#include <string>
#include <vector>

#include "overview/Overview.h"
#include "tests/support/Recording.h"

namespace overviewtest {

using testsupport::RecordedMoment;

// Execution 1 of these moments (TIMELINE, STACK_MOMENT and TIMELINEID n for
// the n-th, time stamp n), then the extra SQL, in the test's tmp.rpl.
std::string recordingOf(const std::vector<RecordedMoment>& moments,
                        const std::string& extraSql = "");

// The overview of execution 1 of that recording.
qxoverview::Overview overviewOf(const std::vector<RecordedMoment>& moments,
                                const std::string& extraSql = "");

// The function of that name (in the source of that name, when given); fails
// the test when there is none.
const qxoverview::FunctionFigures& functionNamed(const qxoverview::Overview& overview,
                                                 const std::string& name,
                                                 const std::string& source = "");
const qxoverview::SourceFigures& sourceNamed(const qxoverview::Overview& overview,
                                             const std::string& name);

// A column's bands as one source name per stack level, bottom first.
std::vector<std::string> bandSources(const qxoverview::Overview& overview,
                                     const qxoverview::ChartColumn& column);

}  // namespace overviewtest
