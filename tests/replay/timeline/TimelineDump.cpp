/*
 * Turns a timeline into text, one record a line, so that two timelines can be compared as strings
 * and the first line where they part can be shown. The moments are written first, then the rows of
 * each step, then the indexes by source line and by variable. The row pass also collects the
 * variable ids it meets, and the index pass asks only for those, so the rows must be written
 * before the indexes. Steps come from the caller, for instance as read from a database, and from
 * the moments themselves.
 */
#include "tests/replay/timeline/TimelineDump.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace replaytest {

namespace {

// Printable ASCII as it is, every other byte as \xNN.
std::string quoted(std::string_view text) {
    // Quotes, backslashes and line breaks are escaped too, so a text can neither end its quotes
    // early nor split a record over two lines. For a"b the run a is copied, then \x22, and the run
    // b after the loop.
    static const char* const kHex = "0123456789abcdef";
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char would give a negative index into kHex.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') continue;
        result.append(text, plain, i - plain);
        const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        result.append(escaped, sizeof escaped);
        plain = i + 1;
    }
    result.append(text, plain, text.size() - plain);
    result += '"';
    return result;
}

void dumpMoments(const orvreplay::Timeline& timeline, std::ostringstream& out) {
    out << "moments " << timeline.size() << "\n";
    for (orvreplay::Moment m = 0; m < timeline.size(); ++m) {
        const orvreplay::Timestamp stamp = timeline.timestamp(m);
        // A stamp that is not an integer gets the word text and quotes, which keeps the number 5
        // apart from the text 5.
        out << m << " " << quoted(timeline.text(timeline.sourceName(m))) << " "
            << quoted(timeline.text(timeline.functionName(m))) << " line " << timeline.line(m)
            << " level " << timeline.stackLevel(m) << " id " << timeline.timelineId(m) << " stamp "
            << (stamp.isInteger ? std::to_string(stamp.millis) : "text " + quoted(stamp.text))
            << " caller " << timeline.caller(m) << " activation " << timeline.activationStart(m)
            << "\n";
    }
}

void dumpRows(const orvreplay::VariableCache& cache, int step, std::ostringstream& out,
              std::set<int>& variables) {
    const auto rows = cache.rowsAt(step);
    out << "step " << step << " rows " << rows.size() << "\n";
    for (const orvreplay::stackFrameStructDb& row : rows) {
        out << "  " << quoted(cache.text(row.modifier)) << " " << quoted(cache.text(row.name))
            << " " << quoted(cache.text(row.type)) << " " << quoted(cache.valueText(row))
            << " variable " << row.variableId << " parent " << row.parentId << " level "
            << row.treeLevel << "\n";
        variables.insert(row.variableId);
    }
}

void dumpIndexes(const orvreplay::Timeline& timeline, const std::set<int>& variables,
                 std::ostringstream& out) {
    // Sources follow the order of their ids, not of their names, so two dumps agree here only if
    // both timelines rank their sources alike.
    std::set<orvreplay::NameId> sources;
    for (orvreplay::Moment m = 0; m < timeline.size(); ++m) sources.insert(timeline.sourceName(m));
    for (const orvreplay::NameId source : sources) {
        for (const int line : timeline.linesOf(source)) {
            out << "line " << quoted(timeline.text(source)) << ":" << line << " at";
            for (const orvreplay::Moment m : timeline.momentsAtLine(source, line)) out << " " << m;
            out << "\n";
        }
    }
    for (const int variable : variables) {
        out << "variable " << variable << " changes at";
        for (const orvreplay::Moment m : timeline.changesOfVariable(variable)) out << " " << m;
        out << "\n";
    }
}

}  // namespace

std::string dumpTimeline(const orvreplay::Timeline& timeline, const std::vector<int>& steps,
                         bool storedCounts) {
    std::ostringstream out;
    dumpMoments(timeline, out);
    const orvreplay::VariableCache& cache = timeline.changes();
    // Without storedCounts the row and text totals are left out, and two timelines that differ
    // only in these totals give the same dump.
    if (storedCounts) {
        out << "rows " << cache.rowCount() << " steps " << cache.groupCount() << " texts "
            << cache.distinctTextCount() << "\n";
    } else {
        out << "steps " << cache.groupCount() << "\n";
    }
    // The set merges and sorts: steps 5, 3, 5 with moments at 3 and 4 give 3, 4, 5. A step without
    // a moment is dumped only if the caller names it.
    std::set<int> allSteps(steps.begin(), steps.end());
    for (orvreplay::Moment m = 0; m < timeline.size(); ++m) allSteps.insert(timeline.timelineId(m));
    std::set<int> variables;
    for (const int step : allSteps) dumpRows(cache, step, out, variables);
    dumpIndexes(timeline, variables, out);
    return out.str();
}

// Returns the distinct steps in ascending order, or an empty list if the query cannot be prepared;
// finalizing the null statement then does nothing.
std::vector<int> recordedSteps(sqlite3* database) {
    std::vector<int> steps;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "SELECT TIMELINESTARTID FROM VARIABLEMOMENTENTITY", -1,
                           &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            steps.push_back(sqlite3_column_int(statement, 0));
    }
    sqlite3_finalize(statement);
    // unique drops only neighbours that are equal, so the sort has to come first: 4, 2, 4 becomes
    // 2, 4.
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    return steps;
}

std::string firstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    std::istringstream left(expected);
    std::istringstream right(actual);
    std::string a;
    std::string b;
    for (int line = 1;; ++line) {
        const bool moreLeft = static_cast<bool>(std::getline(left, a));
        const bool moreRight = static_cast<bool>(std::getline(right, b));
        // Reached when every line matched but the strings did not, as with a line break missing at
        // the very end.
        if (!moreLeft && !moreRight) return "the dumps differ";
        // The end flags are needed beside the comparison: a getline that starts at the end leaves
        // its string as it was, so a repeated last line would still look equal to the old one.
        if (!moreLeft || !moreRight || a != b) {
            return "line " + std::to_string(line) + ":\n  statements: " + (moreLeft ? a : "(end)") +
                   "\n  fast:       " + (moreRight ? b : "(end)");
        }
    }
}

}  // namespace replaytest
