#include "replay/load/RecordingShape.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "replay/load/SqliteStatement.h"
#include "replay/load/fast/LoadValues.h"

namespace orvreplay::fastload {

namespace {

// The tables the reference statements read and the columns they name in each.
struct TableNeed {
    const char* table;
    std::vector<const char*> columns;
};
const TableNeed kTableNeeds[] = {
    {"TIMELINE", {"TARGETID", "CURRENTSTACKMOMENTID"}},
    {"STACK_MOMENT", {"ID", "STACKFRAMEID", "SOURCELINE", "STACKLEVEL", "TIMELINEID", "TIMESTAMP"}},
    {"STACK_FRAME", {"ID", "SOURCEID", "FUNCTIONNAME"}},
    {"SOURCE", {"ID", "SOURCENAME"}},
    {"VARIABLEMOMENTENTITY",
     {"VARIABLEID", "VALUEID", "STACKMOMENTID", "TIMELINESTARTID", "PARENTID"}},
    {"VARIABLE", {"ID", "MODIFIER", "NAME", "TREELEVEL"}},
    {"VARIABLE_VALUE", {"ID", "TYPE", "VALUEASSTRING"}},
};

struct ColumnOf {
    const char* table;
    const char* column;
};

// The names each statement leaves unqualified, with the table the fast
// loader reads them from: no other table of that statement may have them.
struct JoinNames {
    std::vector<const char*> tables;
    std::vector<ColumnOf> unqualified;
};
const JoinNames kJoins[] = {
    {{"STACK_MOMENT", "STACK_FRAME", "SOURCE"},
     {{"SOURCE", "SOURCENAME"},
      {"STACK_FRAME", "FUNCTIONNAME"},
      {"STACK_FRAME", "SOURCEID"},
      {"STACK_MOMENT", "SOURCELINE"},
      {"STACK_MOMENT", "STACKLEVEL"},
      {"STACK_MOMENT", "TIMELINEID"},
      {"STACK_MOMENT", "TIMESTAMP"}}},
    {{"VARIABLEMOMENTENTITY", "VARIABLE", "VARIABLE_VALUE"},
     {{"VARIABLEMOMENTENTITY", "TIMELINESTARTID"},
      {"VARIABLEMOMENTENTITY", "PARENTID"},
      {"VARIABLEMOMENTENTITY", "STACKMOMENTID"},
      {"VARIABLE", "TREELEVEL"}}},
};

// Join and filter columns: their comparisons are repeated on integers.
const ColumnOf kKeyColumns[] = {
    {"TIMELINE", "CURRENTSTACKMOMENTID"},
    {"STACK_MOMENT", "ID"},
    {"STACK_MOMENT", "STACKFRAMEID"},
    {"STACK_FRAME", "ID"},
    {"STACK_FRAME", "SOURCEID"},
    {"SOURCE", "ID"},
    {"VARIABLEMOMENTENTITY", "STACKMOMENTID"},
    {"VARIABLEMOMENTENTITY", "VARIABLEID"},
    {"VARIABLEMOMENTENTITY", "VALUEID"},
    {"VARIABLE", "ID"},
    {"VARIABLE_VALUE", "ID"},
};

// Sort columns: their order is repeated with the BINARY collation.
const ColumnOf kSortColumns[] = {{"STACK_MOMENT", "TIMELINEID"}, {"VARIABLE", "TREELEVEL"}};

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return result;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// SQLite's affinity rules for a declared type: integer, real and numeric
// affinity compare as numbers.
bool hasNumericAffinity(const std::string& declaredType) {
    const std::string type = upper(declaredType);
    if (contains(type, "INT")) return true;
    if (contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT")) return false;
    return !(type.empty() || contains(type, "BLOB"));
}

struct TableShape {
    std::string name;                            // as recorded
    std::map<std::string, std::string> columns;  // upper-case name -> declared type
};
using Shapes = std::map<std::string, TableShape>;  // by upper-case table name

std::string quotedName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// Also the first read of the file, which fails on one that is no database.
void requireUtf8(sqlite3* database) {
    SqliteStatement encoding(database, "PRAGMA encoding");
    if (!encoding.nextRow()) {
        throw UnhandledShape(std::string("the recording cannot be read: ") +
                             sqlite3_errmsg(database));
    }
    if (encoding.text(0) != "UTF-8")
        throw UnhandledShape("the recording's texts are not encoded in UTF-8");
}

// One table of the recording as PRAGMA table_list lists it.
struct Listed {
    std::string name;  // as recorded
    std::string kind;  // "table" for an ordinary rowid table
};

// The recording's own tables, by upper-case name.
std::map<std::string, Listed> listTables(sqlite3* database) {
    std::map<std::string, Listed> tables;
    SqliteStatement list(database, "PRAGMA main.table_list");
    if (!list.prepared()) throw UnhandledShape("the recording's tables cannot be listed");
    while (list.nextRow()) {
        Listed table{std::string(list.text(1)), std::string(list.text(2))};
        if (list.integer(4) != 0) table.kind = "WITHOUT ROWID table";
        if (list.integer(5) != 0) table.kind = "STRICT table";
        tables[upper(table.name)] = table;
    }
    return tables;
}

TableShape readTable(sqlite3* database, const std::string& name) {
    TableShape shape{name, {}};
    SqliteStatement columns(database, "PRAGMA main.table_xinfo(" + quotedName(name) + ")");
    while (columns.nextRow()) {
        const std::string column = upper(columns.text(1));
        if (columns.integer(6) != 0) {
            throw UnhandledShape("table " + name + " has a generated or hidden column " + column);
        }
        if (column == "ROWID" || column == "OID" || column == "_ROWID_") {
            throw UnhandledShape("table " + name + " has a column named " + column);
        }
        shape.columns[column] = std::string(columns.text(2));
    }
    return shape;
}

Shapes readShapes(sqlite3* database) {
    const auto tables = listTables(database);
    Shapes shapes;
    for (const TableNeed& need : kTableNeeds) {
        const auto found = tables.find(need.table);
        if (found == tables.end())
            throw UnhandledShape(std::string("table ") + need.table + " is missing");
        if (found->second.kind != "table") {
            throw UnhandledShape(std::string(need.table) + " is a " + found->second.kind +
                                 ", not an ordinary table");
        }
        TableShape shape = readTable(database, found->second.name);
        for (const char* column : need.columns) {
            if (shape.columns.count(column) == 0) {
                throw UnhandledShape(std::string("column ") + need.table + "." + column +
                                     " is missing");
            }
        }
        shapes.emplace(need.table, std::move(shape));
    }
    return shapes;
}

void requireUnambiguousNames(const Shapes& shapes) {
    for (const JoinNames& join : kJoins) {
        for (const ColumnOf& name : join.unqualified) {
            for (const char* table : join.tables) {
                if (std::string_view(table) != name.table &&
                    shapes.at(table).columns.count(name.column) != 0) {
                    throw UnhandledShape(std::string("column ") + name.column + " is in both " +
                                         name.table + " and " + table);
                }
            }
        }
    }
}

void requireComparableColumns(sqlite3* database, const Shapes& shapes) {
    for (const ColumnOf& key : kKeyColumns) {
        const std::string& type = shapes.at(key.table).columns.at(key.column);
        if (!hasNumericAffinity(type)) {
            throw UnhandledShape(std::string("join column ") + key.table + "." + key.column +
                                 " is declared '" + type + "', without numeric affinity");
        }
    }
    for (const ColumnOf& sort : kSortColumns) {
        const char* collation = nullptr;
        const std::string table = shapes.at(sort.table).name;
        const int found =
            sqlite3_table_column_metadata(database, "main", table.c_str(), sort.column, nullptr,
                                          &collation, nullptr, nullptr, nullptr);
        if (found != SQLITE_OK || collation == nullptr || upper(collation) != "BINARY") {
            throw UnhandledShape(std::string("sort column ") + sort.table + "." + sort.column +
                                 " has a collation other than BINARY");
        }
    }
}

// The recording's schema as sqlite_schema holds it: every table, column,
// declared type, collation and table option the checks above read is
// parsed from these statements, so two recordings with the same schema text
// have the same shape. Empty when it is longer than any recorder's schema
// (nothing is remembered of it then).
std::string schemaText(sqlite3* database) {
    constexpr std::size_t kLongestRemembered = 64 * 1024;
    SqliteStatement schema(database, "SELECT type, name, tbl_name, sql FROM main.sqlite_schema");
    std::string text;
    while (schema.nextRow()) {
        for (int column = 0; column < 4; ++column) {
            const std::string_view part = schema.text(column);
            if (text.size() + part.size() > kLongestRemembered) return std::string();
            // Each part with its length, so that no two schemas read alike.
            text += std::to_string(part.size());
            text += ':';
            text += part;
        }
    }
    return text;
}

// The schema of the last recording found handled, in this process: the
// recordings of one recorder share one schema, and its check (a dozen
// statements compiled and run) is then made once. Loads run on any thread.
class HandledSchema {
  public:
    bool is(const std::string& schema) {
        const std::lock_guard<std::mutex> lock(mutex);
        return !schema.empty() && schema == last;
    }
    void remember(std::string schema) {
        const std::lock_guard<std::mutex> lock(mutex);
        last = std::move(schema);
    }

  private:
    std::mutex mutex;
    std::string last;  // guarded by mutex
};

HandledSchema& handledSchema() {
    static HandledSchema schema;
    return schema;
}

}  // namespace

void requireHandledShape(sqlite3* database) {
    requireUtf8(database);
    std::string schema = schemaText(database);
    if (handledSchema().is(schema)) return;
    const Shapes shapes = readShapes(database);
    requireUnambiguousNames(shapes);
    requireComparableColumns(database, shapes);
    handledSchema().remember(std::move(schema));
}

}  // namespace orvreplay::fastload
