/*
 * Turns a list of moments into a recording on disk, reads it back as an overview, and finds single
 * figures in it by name. Each recording goes to the same tmp.rpl, so a path is good only until the
 * next one is built in that folder. The look-ups return references into the overview they are
 * given, so the caller has to keep that overview alive while using the result.
 */
#include "tests/overview/OverviewRecordings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "overview/OverviewReader.h"
#include "tests/support/TempDir.h"

namespace overviewtest {

std::string recordingOf(const std::vector<RecordedMoment>& moments, const std::string& extraSql) {
    const std::string path = testsupport::testTmpDir() + "/tmp.rpl";
    // The extra SQL comes after the moments, so it can change or remove what they wrote.
    testsupport::buildDatabase(path, testsupport::momentsRecordingSql(moments) + extraSql);
    return path;
}

qxoverview::Overview overviewOf(const std::vector<RecordedMoment>& moments,
                                const std::string& extraSql) {
    return qxoverview::readOverview(recordingOf(moments, extraSql), "1");
}

const qxoverview::FunctionFigures& functionNamed(const qxoverview::Overview& overview,
                                                 const std::string& name,
                                                 const std::string& source) {
    for (const auto& function : overview.functions) {
        if (function.name != name) continue;
        // Without a source name the first function of that name is taken, even when several
        // sources have one.
        if (source.empty() || overview.sources.at(function.source).name == source) return function;
    }
    // The failure goes into the test's report; the throw is needed as well, since there is no
    // element to return a reference to.
    ADD_FAILURE() << "no function " << name << " " << source;
    throw std::runtime_error("no function " + name);
}

const qxoverview::SourceFigures& sourceNamed(const qxoverview::Overview& overview,
                                             const std::string& name) {
    for (const auto& source : overview.sources) {
        if (source.name == name) return source;
    }
    ADD_FAILURE() << "no source " << name;
    throw std::runtime_error("no source " + name);
}

std::vector<std::string> bandSources(const qxoverview::Overview& overview,
                                     const qxoverview::ChartColumn& column) {
    std::vector<std::string> levels;
    // A band is a source index and a number of levels: {0, 2}, {1, 1} gives the first source's
    // name twice, then the second's once.
    for (const auto& [source, count] : column.bands) {
        for (std::int64_t i = 0; i < count; ++i) levels.push_back(overview.sources.at(source).name);
    }
    return levels;
}

}  // namespace overviewtest
