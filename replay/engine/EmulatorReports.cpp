// The sources-with-timeline report: for one execution, every source it ran
// through with the moments recorded in it. The text is assembled from fixed
// fragments; every recorded value passes through the JSON string escaper, and
// a time stamp or line that is not a JSON number is written as a string, so
// the report always parses.

#include <cctype>
#include <string_view>

#include "common/Utf8Text.h"
#include "replay/engine/ReplayHalvornEmulator.h"
#include "replay/load/SqliteStatement.h"

namespace orvreplay {
namespace {

// Joins shared by both report statements: the moments of one execution.
const std::string kMomentsOfExecution =
    std::string(" FROM STACK_MOMENT AS SM ") +
    " INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID " +
    " INNER JOIN SOURCE ON SOURCEID=SOURCE.ID" +
    " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = ?";

// Equal time stamps keep the recorded order.
const std::string kSourceTimelineSql = "SELECT TIMESTAMP, FUNCTIONNAME, SOURCELINE" +
                                       kMomentsOfExecution + " WHERE SOURCE.ID = ? " +
                                       " ORDER BY TIMESTAMP, TIMELINEID";

// The whole report in one ordered pass: sources by ascending id (the order
// the per-source grouping gives), the moments of each as in the timeline.
const std::string kAllSourcesTimelineSql =
    "SELECT SOURCE.ID, SOURCENAME, COMPILEDATE, TIMESTAMP, FUNCTIONNAME, SOURCELINE" +
    kMomentsOfExecution + " ORDER BY SOURCE.ID, TIMESTAMP, TIMELINEID";

// True when the text is a number in JSON's grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
    size_t at = 0;
    const size_t size = text.size();
    auto isDigit = [&](size_t i) {
        return i < size && std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    };
    auto skipDigits = [&]() {
        const size_t start = at;
        while (isDigit(at)) ++at;
        return at > start;
    };
    if (at < size && text[at] == '-') ++at;
    if (at < size && text[at] == '0') {
        ++at;
    } else if (!skipDigits()) {
        return false;
    }
    if (at < size && text[at] == '.') {
        ++at;
        if (!skipDigits()) return false;
    }
    if (at < size && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < size && (text[at] == '+' || text[at] == '-')) ++at;
        if (!skipDigits()) return false;
    }
    return at == size;
}

// A number stays bare, as the report has always written integers; anything
// else becomes a JSON string.
void appendJsonNumberOrString(std::string& out, std::string_view text) {
    if (isJsonNumber(text)) {
        out += text;
        return;
    }
    out += '"';
    textutil::appendJsonStringContent(out, text);
    out += '"';
}

// One moment element, from the time stamp, function and line columns
// starting at firstColumn.
void appendMoment(std::string& out, const SqliteStatement& statement, int firstColumn) {
    out += "{\"timestamp\":";
    appendJsonNumberOrString(out, statement.text(firstColumn));
    out += ",\"function\": \"";
    textutil::appendJsonStringContent(out, statement.text(firstColumn + 1));
    out += "\"";
    out += ",\"line\": ";
    appendJsonNumberOrString(out, statement.text(firstColumn + 2));
    out += "},";
}

void openSource(std::string& out, std::string_view sourceName, std::string_view compileDate) {
    out += "{\"source\":\"";
    textutil::appendJsonStringContent(out, sourceName);
    out += "\"";
    out += ",\"compiledate\": \"";
    textutil::appendJsonStringContent(out, compileDate);
    out += "\",";
    out += "\"timelines\" : [";
}

// Removes the comma after the last element of a list, if there is one.
void dropTrailingComma(std::string& out) {
    if (!out.empty() && out.back() == ',') out.pop_back();
}

}  // namespace

std::string ReplayHalvornEmulator::getTimeline(int sourceId) {
    std::string moments;
    SqliteStatement statement(database, kSourceTimelineSql);
    if (!statement.prepared()) return moments;
    statement.bindText(1, executionId);
    statement.bindInt(2, sourceId);
    while (statement.nextRow()) appendMoment(moments, statement, 0);
    dropTrailingComma(moments);
    return moments;
}

std::string ReplayHalvornEmulator::getSourcesWithTimeline() {
    std::string report = "{ \"sources\" : [";
    SqliteStatement statement(database, kAllSourcesTimelineSql);
    if (statement.prepared()) {
        statement.bindText(1, executionId);
        bool inSource = false;
        sqlite3_int64 currentSourceId = 0;
        while (statement.nextRow()) {
            const sqlite3_int64 sourceId = statement.integer64(0);
            if (!inSource || sourceId != currentSourceId) {
                if (inSource) {
                    dropTrailingComma(report);
                    report += "]},";
                }
                openSource(report, statement.text(1), statement.text(2));
                inSource = true;
                currentSourceId = sourceId;
            }
            appendMoment(report, statement, 3);
        }
        if (inSource) {
            dropTrailingComma(report);
            report += "]}";
        }
    }
    report += "]}";
    return report;
}

}  // namespace orvreplay
