// The sources-with-timeline report: for one execution, every source it ran
// through with the moments recorded in it. The text is assembled from fixed
// fragments; every recorded value passes through the JSON string escaper, and
// a time stamp or line that is not a JSON number is written as a string, so
// the report always parses.

#include <cctype>

#include "common/Utf8Text.h"
#include "replay/ReplayHalvornEmulator.h"

namespace orvreplay {
namespace {

// Joins shared by both report statements: the moments of one execution.
const std::string kMomentsOfExecution =
    std::string(" FROM STACK_MOMENT AS SM ") + " INNER JOIN STACK_FRAME AS SF ON  SM.STACKFRAMEID= SF.ID " +
    " INNER JOIN SOURCE ON SOURCEID=SOURCE.ID" + " INNER JOIN TIMELINE AS TIM ON TIMELINEID = TIM.ID AND TIM.TARGETID = ?";

// Equal time stamps keep the recorded order.
const std::string kSourceTimelineSql = "SELECT TIMESTAMP, FUNCTIONNAME, SOURCELINE" + kMomentsOfExecution +
                                       " WHERE SOURCE.ID = ? " + " ORDER BY TIMESTAMP, TIMELINEID";

// The whole report in one ordered pass: sources by ascending id (the order
// the per-source grouping gives), the moments of each as in the timeline.
const std::string kAllSourcesTimelineSql =
    "SELECT SOURCE.ID, SOURCENAME, COMPILEDATE, TIMESTAMP, FUNCTIONNAME, SOURCELINE" + kMomentsOfExecution +
    " ORDER BY SOURCE.ID, TIMESTAMP, TIMELINEID";

// A statement that finalizes itself; a failed prepare leaves it empty.
class Statement {
public:
    Statement(sqlite3* database, const std::string& sql) {
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement; }
    bool prepared() const { return statement != nullptr; }
    bool nextRow() { return statement != nullptr && sqlite3_step(statement) == SQLITE_ROW; }

private:
    sqlite3_stmt* statement = nullptr;
};

// A text column as its bytes; SQL NULL reads as the empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// True when the text is a number in JSON's grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(const std::string& text) {
    size_t at = 0;
    const size_t size = text.size();
    auto isDigit = [&](size_t i) { return i < size && std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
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
void appendJsonNumberOrString(std::string& out, const std::string& text) {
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
void appendMoment(std::string& out, sqlite3_stmt* statement, int firstColumn) {
    out += "{\"timestamp\":";
    appendJsonNumberOrString(out, columnText(statement, firstColumn));
    out += ",\"function\": \"";
    textutil::appendJsonStringContent(out, columnText(statement, firstColumn + 1));
    out += "\"";
    out += ",\"line\": ";
    appendJsonNumberOrString(out, columnText(statement, firstColumn + 2));
    out += "},";
}

void openSource(std::string& out, const std::string& sourceName, const std::string& compileDate) {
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
    Statement statement(database, kSourceTimelineSql);
    if (!statement.prepared()) return moments;
    sqlite3_bind_text(statement.get(), 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(statement.get(), 2, sourceId);
    while (statement.nextRow()) appendMoment(moments, statement.get(), 0);
    dropTrailingComma(moments);
    return moments;
}

std::string ReplayHalvornEmulator::getSourcesWithTimeline() {
    std::string report = "{ \"sources\" : [";
    Statement statement(database, kAllSourcesTimelineSql);
    if (statement.prepared()) {
        sqlite3_bind_text(statement.get(), 1, executionId.c_str(), -1, SQLITE_TRANSIENT);
        bool inSource = false;
        sqlite3_int64 currentSourceId = 0;
        while (statement.nextRow()) {
            const sqlite3_int64 sourceId = sqlite3_column_int64(statement.get(), 0);
            if (!inSource || sourceId != currentSourceId) {
                if (inSource) {
                    dropTrailingComma(report);
                    report += "]},";
                }
                openSource(report, columnText(statement.get(), 1), columnText(statement.get(), 2));
                inSource = true;
                currentSourceId = sourceId;
            }
            appendMoment(report, statement.get(), 3);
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
