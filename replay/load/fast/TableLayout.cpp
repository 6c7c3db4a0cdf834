/*
 * Finds where columns lie in a table's records by listing, with EXPLAIN, the program SQLite would
 * run to select them. One pass over the instructions notes which register each column is read
 * into; the registers of the result row are then matched to the wanted columns in order. A
 * conversion, a second cursor or a result with no known source gives an unusable layout that
 * carries its reason, and the table is then left to SQLite.
 */
#include "replay/load/fast/TableLayout.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "replay/load/SqliteStatement.h"

namespace orvreplay::fastload {

namespace {

std::string quoted(const std::string& name) {
    std::string text = "\"";
    // SQL escapes a quote inside a quoted identifier by doubling it: a"b becomes "a""b".
    for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

TableLayout unusable(std::string because) {
    TableLayout layout;
    layout.unusableBecause = std::move(because);
    return layout;
}

// One instruction of a program, as EXPLAIN lists it.
struct Instruction {
    std::string opcode;
    std::int64_t p1;
    std::int64_t p2;
    std::int64_t p3;
    std::string p4;
};

std::vector<Instruction> programOf(sqlite3* database, const std::string& sql) {
    std::vector<Instruction> program;
    SqliteStatement explain(database, "EXPLAIN " + sql);
    while (explain.nextRow()) {
        // EXPLAIN's columns start with the address, then opcode, p1, p2, p3 and p4, so reading
        // starts at 1.
        program.push_back(Instruction{std::string(explain.text(1)), explain.integer64(2),
                                      explain.integer64(3), explain.integer64(4),
                                      std::string(explain.text(5))});
    }
    return program;
}

}  // namespace

TableLayout layoutOf(sqlite3* database, const std::string& table,
                     const std::vector<ColumnWanted>& columns) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += std::string(i == 0 ? "" : ", ") + columns[i].name;
    sql += " FROM " + quoted(table) + " NOT INDEXED";
    const std::vector<Instruction> program = programOf(database, sql);
    if (program.empty()) return unusable("its columns cannot be explained");
    // The table's one cursor, the register each column is read into, and the result row.
    std::int64_t cursor = -1;
    std::uint32_t root = 0;
    std::map<std::int64_t, int> fieldOfRegister;
    std::int64_t firstResult = -1;
    std::int64_t resultCount = 0;
    for (const Instruction& op : program) {
        if (op.opcode == "OpenRead") {
            if (cursor >= 0) return unusable("it is read by more than one cursor");
            cursor = op.p1;
            // For OpenRead, p2 is the root page, which must fit the 32 bits it is stored in below.
            if (op.p2 <= 0 || op.p2 > 0xffffffffLL) return unusable("its root page is not plain");
            root = static_cast<std::uint32_t>(op.p2);
        } else if (op.opcode == "Column") {
            // A p4 here is the value SQLite supplies when a record is too short to hold the
            // column, which the record itself cannot show.
            if (op.p1 != cursor || !op.p4.empty()) return unusable("a column has a default value");
            fieldOfRegister[op.p3] = static_cast<int>(op.p2);
        } else if (op.opcode == "Rowid") {
            if (op.p1 != cursor) return unusable("its rowid is read from another cursor");
            // Rowid writes its register in p2, whereas Column has the field in p2 and the register
            // in p3.
            fieldOfRegister[op.p2] = TableLayout::kRowid;
        } else if (op.opcode == "ResultRow") {
            firstResult = op.p1;
            resultCount = op.p2;
        } else if (op.opcode == "RealAffinity" || op.opcode == "Affinity" ||
                   op.opcode == "Function" || op.opcode == "PureFunc" || op.opcode == "Copy" ||
                   op.opcode == "SCopy") {
            return unusable("its columns are converted as they are read");
        }
    }
    if (cursor < 0 || resultCount != static_cast<std::int64_t>(columns.size()))
        return unusable("its program is not a plain scan");
    TableLayout layout;
    layout.rootPage = root;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Result column i sits in register firstResult + i: with results from register 1, a Column
        // reading field 2 into register 3 serves the wanted column at index 2.
        const auto field = fieldOfRegister.find(firstResult + static_cast<std::int64_t>(i));
        if (field == fieldOfRegister.end()) return unusable("a column is not read from the table");
        layout.fields.push_back(field->second);
        layout.accepts.push_back(columns[i].accepts);
        // The rowid's -1 counts as 0 here, so it asks for no field: fields -1, 0 and 2 make
        // mostFields 3.
        layout.mostFields = std::max(layout.mostFields, field->second + 1);
    }
    layout.usable = true;
    return layout;
}

}  // namespace orvreplay::fastload
