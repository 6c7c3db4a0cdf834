/*
 * Writes the overview as one compact JSON object, built by appending to a single string. A small
 * writer places the commas, and one function per section walks its part of the result and calls
 * that writer in order. Functions, bands and columns refer to sources and functions by their
 * position in the arrays, so the order of the vectors is kept as it is.
 */
#include "overview/OverviewJson.h"

#include <optional>

#include "common/Utf8Text.h"

namespace qxoverview {
namespace {

// Appends members and elements, each after a comma but the first of its
// object or array.
class JsonText {
  public:
    explicit JsonText(std::string& out) : out(out) {}

    // The bracket is itself an element of what surrounds it, so it may need a comma before it,
    // while the first thing inside it must not have one.
    void open(char bracket) {
        separate();
        out += bracket;
        first = true;
    }
    // Whatever was just closed is an element of its parent, so the next sibling needs a comma,
    // even after an empty array.
    void close(char bracket) {
        out += bracket;
        first = false;
    }
    // The name is written without escaping, so it has to be a plain literal; recorded text belongs
    // in text().
    void key(const char* name) {
        separate();
        out += '"';
        out += name;
        out += "\":";
        first = true;  // the value follows without a comma
    }
    void number(std::int64_t value) {
        separate();
        out += std::to_string(value);
    }
    void text(const std::string& value) {
        separate();
        out += '"';
        textutil::appendJsonStringContent(out, value);
        out += '"';
    }
    void null() {
        separate();
        out += "null";
    }
    // One member each: its key, then its value.
    void member(const char* name, std::int64_t value) {
        key(name);
        number(value);
    }
    void member(const char* name, const std::string& value) {
        key(name);
        text(value);
    }
    // An empty optional still writes its key, with null, so the object has the same members for
    // every run.
    void member(const char* name, const std::optional<std::int64_t>& value) {
        key(name);
        value ? number(*value) : null();
    }
    // A time stamp as its text, or null when there is none.
    void timeMember(const char* name, const OverviewTime& value) {
        key(name);
        value.recorded ? text(value.text) : null();
    }
    // A time stamp in milliseconds, or null when it is no integer.
    void millisMember(const char* name, const OverviewTime& value) {
        key(name);
        value.isMillis ? number(value.millis) : null();
    }

  private:
    void separate() {
        if (!first) out += ',';
        first = false;
    }
    // Refers to the caller's string, which must outlive the writer.
    std::string& out;
    // One flag is enough at any nesting depth: after a close the parent has at least one element,
    // so its state need not be remembered.
    bool first = true;
};

// The execution's id is left out here because overviewJson writes it at the top level.
void writeSummary(JsonText& json, const OverviewSummary& summary) {
    json.key("summary");
    json.open('{');
    json.timeMember("start", summary.start);
    json.timeMember("end", summary.end);
    json.millisMember("startMillis", summary.start);
    json.millisMember("endMillis", summary.end);
    json.member("durationMillis", summary.durationMillis);
    json.member("moments", summary.moments);
    json.member("sources", summary.sources);
    json.member("functions", summary.functions);
    json.member("calls", summary.calls);
    json.member("deepestStack", summary.deepestStack);
    json.member("variableChanges", summary.variableChanges);
    json.close('}');
}

// Runs of consecutive lines: [first line, moments of it, of the next, ...].
void writeLines(JsonText& json, const std::vector<std::pair<int, std::int64_t>>& lines) {
    json.key("lines");
    json.open('[');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Widened before adding 1, so that the highest int does not overflow.
        const bool continues = i > 0 && static_cast<std::int64_t>(lines[i].first) ==
                                            static_cast<std::int64_t>(lines[i - 1].first) + 1;
        if (!continues) {
            if (i > 0) json.close(']');
            json.open('[');
            json.number(lines[i].first);
        }
        json.number(lines[i].second);
    }
    // The loop closes a run when the next one starts, which leaves the last to close here; without
    // lines no run was opened and the result is [].
    if (!lines.empty()) json.close(']');
    json.close(']');
}

void writeSources(JsonText& json, const std::vector<SourceFigures>& sources) {
    json.key("sources");
    json.open('[');
    for (const SourceFigures& source : sources) {
        json.open('{');
        json.member("name", source.name);
        json.member("compileDate", source.compileDate);
        json.member("moments", source.moments);
        writeLines(json, source.lines);
        json.close('}');
    }
    json.close(']');
}

void writeFunctions(JsonText& json, const std::vector<FunctionFigures>& functions) {
    json.key("functions");
    json.open('[');
    for (const FunctionFigures& function : functions) {
        json.open('{');
        json.member("name", function.name);
        // A position in the sources array, as are the first numbers in a column's bands.
        json.member("source", function.source);
        json.member("self", function.self);
        json.member("total", function.total);
        json.member("calls", function.calls);
        json.timeMember("first", function.first);
        json.timeMember("last", function.last);
        json.close('}');
    }
    json.close(']');
}

void writeColumn(JsonText& json, const ChartColumn& column) {
    json.open('{');
    json.member("first", column.firstMoment);
    json.member("moments", column.moments);
    json.member("depth", column.depth);
    json.key("bands");
    json.open('[');
    // Each pair is a source position and the number of levels it covers, from the bottom up. Their
    // sum can be less than depth, since levels beyond the band limit are left out.
    for (const auto& [source, levels] : column.bands) {
        json.open('[');
        json.number(source);
        json.number(levels);
        json.close(']');
    }
    json.close(']');
    json.member("top", column.topFunction);
    // Here the pair is the lowest and highest line of the top function in this column, not the
    // runs of counts that a source has under the same key.
    json.key("lines");
    json.open('[');
    json.number(column.firstLine);
    json.number(column.lastLine);
    json.close(']');
    json.timeMember("from", column.from);
    json.timeMember("to", column.to);
    json.close('}');
}

void writeChart(JsonText& json, const std::vector<ChartColumn>& columns) {
    json.key("chart");
    json.open('{');
    // Gives the reader the limit, so it can tell a stack cut off in the bands from one drawn
    // whole.
    json.member("bandLevels", kChartBandLevels);
    json.key("columns");
    json.open('[');
    for (const ChartColumn& column : columns) writeColumn(json, column);
    json.close(']');
    json.close('}');
}

}  // namespace

std::string overviewJson(const Overview& overview) {
    std::string out;
    JsonText json(out);
    json.open('{');
    json.member("executionId", overview.summary.executionId);
    writeSummary(json, overview.summary);
    writeChart(json, overview.columns);
    writeFunctions(json, overview.functions);
    writeSources(json, overview.sources);
    json.close('}');
    return out;
}

}  // namespace qxoverview
