#pragma once
// The rows of a recording database as values, and where they go: bound to
// INSERT statements prepared once per connection (RecordingWriter: no SQL
// text to parse per row), or rendered as SQL text (RecordingScript). Both
// build the same database from the same rows; dumpRecordingTables shows it.

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxfuzz {

// The tables the recording server writes, in the order of recordingTablesSql.
enum class RecordingTable {
    Source,
    StackFrame,
    StackMoment,
    Timeline,
    Variable,
    VariableValue,
    VariableMomentEntity
};
constexpr std::size_t kRecordingTables = 7;

const char* recordingTablesSql();

// One value as SQLite receives it, before the column's affinity applies: a
// bound value and its literal in a script reach the same stored value.
struct SqlValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text (any bytes, NUL too) or blob

    static SqlValue null() { return {}; }
    static SqlValue of(std::int64_t value) { return {Kind::Integer, value, 0, {}}; }
    static SqlValue ofReal(double value) { return {Kind::Real, 0, value, {}}; }
    static SqlValue text(std::string value) { return {Kind::Text, 0, 0, std::move(value)}; }
    static SqlValue blob(std::string value) { return {Kind::Blob, 0, 0, std::move(value)}; }

    // The SQL literal that yields this value.
    std::string literal() const;
};

// At most six columns per table.
struct RecordingRow {
    RecordingTable table = RecordingTable::Source;
    std::array<SqlValue, 6> values;
    std::size_t count = 0;
};

class RowSink {
  public:
    virtual ~RowSink() = default;
    // Each table's rows come in the order their INSERT OR REPLACE must run;
    // a row never depends on the rows of another table.
    virtual void add(const RecordingRow& row) = 0;
    // After the last row.
    virtual void finish() {}
};

// INSERT OR REPLACE statements prepared once on a connection to a database
// with recordingTablesSql()'s tables. Each table's rows wait until a batch
// of them is run by one statement (running a statement costs more than a
// row it inserts), the rest by finish(); a batch SQLite refuses is run
// again row by row, so that a row SQLite refuses costs only itself.
class RecordingWriter : public RowSink {
  public:
    explicit RecordingWriter(sqlite3* database);
    ~RecordingWriter() override;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void add(const RecordingRow& row) override;
    void finish() override;

  private:
    // Statements of 1, 2, 4, 8 and 16 rows: any number of rows left takes
    // one statement per bit.
    static constexpr std::size_t kSizes = 5;
    static constexpr std::size_t kBatch = std::size_t{1} << (kSizes - 1);

    // Runs rows [first, first + n) of the table's waiting rows, n a power
    // of two up to kBatch.
    void run(std::size_t table, std::size_t first, std::size_t n);

    std::array<std::array<sqlite3_stmt*, kSizes>, kRecordingTables> inserts{};
    std::array<std::vector<RecordingRow>, kRecordingTables> waiting;
};

// The rows as SQL text: one INSERT OR REPLACE per table that has rows, with
// its rows in the order they came.
class RecordingScript : public RowSink {
  public:
    void add(const RecordingRow& row) override;
    std::vector<std::string> statements() const;

  private:
    std::array<std::string, kRecordingTables> rows;
};

// Every row of every recording table in id order, each value with its storage
// class and exact bytes: two databases dump alike exactly when their rows are
// equal.
std::string dumpRecordingTables(sqlite3* database);

}  // namespace qxfuzz
