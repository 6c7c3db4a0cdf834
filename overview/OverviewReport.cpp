/*
 * Turns one recorded execution into a report file: the recording is read into an overview and
 * rendered as JSON, and that text is written alone or set into the page, as the output name
 * decides.
 */
#include "overview/OverviewReport.h"

#include "common/TextCase.h"
#include "overview/OverviewFile.h"
#include "overview/OverviewJson.h"
#include "overview/OverviewPage.h"
#include "overview/OverviewReader.h"

namespace qxoverview {

OverviewFormat formatOf(const std::string& outputPath) {
    const std::string suffix = ".JSON";
    // A name shorter than the suffix would make the start of the substr wrap around.
    if (outputPath.size() < suffix.size()) return OverviewFormat::Page;
    const std::string end =
        textutil::upperCopy(std::string_view(outputPath).substr(outputPath.size() - suffix.size()));
    return end == suffix ? OverviewFormat::Json : OverviewFormat::Page;
}

void writeOverview(const std::string& databasePath, const std::string& executionId,
                   const std::string& outputPath) {
    const std::string json = overviewJson(readOverview(databasePath, executionId));
    writeWholeFile(outputPath,
                   formatOf(outputPath) == OverviewFormat::Json ? json : overviewPage(json));
}

}  // namespace qxoverview
