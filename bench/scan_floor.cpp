// The floor of a recording load: reads exactly the columns the fast loader
// reads, every row of every table, and nothing more, each row's values
// handed over from inside SQLite's loop as the loader has them: one thread
// per table, and the large tables split in ranges of rows across the
// processors this process may run on (at least one thread a table, so seven
// threads even on two processors), each thread on a read-only connection of
// its own. Prints the wall time from the first open to the last row.
//
// Usage: bench_scan_floor RECORDING [THREADS]
//        bench_scan_floor --statements   (the statements, for the sqlite3 command)

#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each table with the columns the loader reads from it (TIMELINE's rowid
// too, which it splits by).
struct Table {
    const char* name;
    std::vector<const char*> columns;
};
const Table kTables[] = {
    {"TIMELINE", {"rowid", "CURRENTSTACKMOMENTID", "TARGETID"}},
    {"SOURCE", {"ID", "SOURCENAME"}},
    {"STACK_FRAME", {"ID", "SOURCEID", "FUNCTIONNAME"}},
    {"STACK_MOMENT", {"ID", "STACKFRAMEID", "SOURCELINE", "STACKLEVEL", "TIMELINEID", "TIMESTAMP"}},
    {"VARIABLE", {"ID", "MODIFIER", "NAME", "TREELEVEL"}},
    {"VARIABLE_VALUE", {"ID", "TYPE", "VALUEASSTRING"}},
    {"VARIABLEMOMENTENTITY",
     {"STACKMOMENTID", "VARIABLEID", "VALUEID", "TIMELINESTARTID", "PARENTID"}},
};
constexpr std::size_t kTableCount = sizeof kTables / sizeof kTables[0];

std::string selectOf(const Table& table) {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        sql += std::string(i == 0 ? "" : ", ") + table.columns[i];
    return sql + " FROM " + table.name;
}

struct Range {
    std::size_t table;
    std::int64_t first;
    std::int64_t last;
};

// What one thread read.
struct Tally {
    std::uint64_t rows = 0;
    std::uint64_t checksum = 0;  // of every value, so that none goes unread
    bool failed = false;
};

sqlite3* openReadOnly(const char* path) {
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path, &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, sqlite3_errmsg(database));
        sqlite3_close(database);
        std::exit(1);
    }
    return database;
}

// Called by SQLite with the columns of each row, from inside its own loop:
// reads every value, as the loader does, and says no, so that the statement
// returns no row (sparing a step and a column look-up per column a row).
void feed(sqlite3_context* context, int count, sqlite3_value** values) {
    auto* tally = static_cast<Tally*>(sqlite3_user_data(context));
    ++tally->rows;
    for (int c = 0; c < count; ++c) {
        sqlite3_value* value = values[c];
        switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                tally->checksum += static_cast<std::uint64_t>(sqlite3_value_int64(value));
                break;
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_value_text(value);
                const int bytes = sqlite3_value_bytes(value);
                tally->checksum += static_cast<std::uint64_t>(bytes) + (bytes > 0 ? text[0] : 0);
                break;
            }
            case SQLITE_FLOAT:
                tally->checksum += static_cast<std::uint64_t>(sqlite3_value_double(value));
                break;
            default:
                break;
        }
    }
    sqlite3_result_int(context, 0);
}

void scan(const char* path, const Range& range, Tally& tally) {
    sqlite3* database = openReadOnly(path);
    const Table& table = kTables[range.table];
    std::string columns;
    for (std::size_t i = 0; i < table.columns.size(); ++i)
        columns += std::string(i == 0 ? "" : ", ") + table.columns[i];
    const std::string sql = std::string("SELECT NULL FROM ") + table.name +
                            " NOT INDEXED WHERE rowid BETWEEN ?1 AND ?2 AND floor_feed(" + columns +
                            ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_create_function(database, "floor_feed", -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &tally,
                                feed, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        tally.failed = true;
    } else {
        sqlite3_bind_int64(statement, 1, range.first);
        sqlite3_bind_int64(statement, 2, range.last);
        if (sqlite3_step(statement) != SQLITE_DONE) tally.failed = true;
    }
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

// The processors this process may run on (taskset narrows them).
unsigned processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Extent {
    std::int64_t first = 1;
    std::int64_t last = 0;
    double weight = 0;  // pages of the table's b-tree, or its rows
};

// The rowid span of each table and how much it holds: its pages where
// SQLite can count them, else its rows.
std::vector<Extent> extents(const char* path) {
    sqlite3* database = openReadOnly(path);
    std::vector<Extent> found(kTableCount);
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const std::string name = kTables[t].name;
        const std::string sql =
            "SELECT (SELECT min(rowid) FROM " + name + "), (SELECT max(rowid) FROM " + name +
            "), (SELECT pgsize FROM dbstat('main', 1) WHERE name = '" + name + "')";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_type(statement, 0) == SQLITE_INTEGER) {
            found[t].first = sqlite3_column_int64(statement, 0);
            found[t].last = sqlite3_column_int64(statement, 1);
            found[t].weight = sqlite3_column_type(statement, 2) == SQLITE_INTEGER
                                  ? sqlite3_column_double(statement, 2)
                                  : static_cast<double>(found[t].last - found[t].first + 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(database);
    return found;
}

// One range for each table, and the rest of the threads given to the
// tables in proportion to what they hold, each split evenly by rowid.
std::vector<Range> plan(const std::vector<Extent>& tables, unsigned threads) {
    double total = 0;
    for (const Extent& table : tables) total += table.weight;
    const unsigned spare = threads > kTableCount ? threads - static_cast<unsigned>(kTableCount) : 0;
    std::vector<Range> ranges;
    for (std::size_t t = 0; t < kTableCount; ++t) {
        const Extent& table = tables[t];
        if (table.first > table.last) continue;
        const std::int64_t rows = table.last - table.first + 1;
        const auto share =
            total > 0 ? static_cast<std::int64_t>(spare * table.weight / total + 0.5) : 0;
        const std::int64_t pieces = std::clamp<std::int64_t>(1 + share, 1, rows);
        for (std::int64_t i = 0; i < pieces; ++i) {
            ranges.push_back(Range{t, table.first + rows * i / pieces,
                                   table.first + rows * (i + 1) / pieces - 1});
        }
    }
    return ranges;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--statements") {
        for (const Table& table : kTables) std::printf("%s;\n", selectOf(table).c_str());
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s RECORDING [THREADS] | --statements\n", argv[0]);
        return 2;
    }
    const unsigned threads = argc == 3 ? static_cast<unsigned>(std::atoi(argv[2])) : processors();
    const std::vector<Range> ranges = plan(extents(argv[1]), std::max(1u, threads));

    const auto start = Clock::now();
    std::vector<Tally> tallies(ranges.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        workers.emplace_back([&, i] { scan(argv[1], ranges[i], tallies[i]); });
    for (std::thread& worker : workers) worker.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::uint64_t rows = 0;
    std::uint64_t checksum = 0;
    for (const Tally& tally : tallies) {
        if (tally.failed) {
            std::fprintf(stderr, "a table of %s cannot be read\n", argv[1]);
            return 1;
        }
        rows += tally.rows;
        checksum += tally.checksum;
    }
    std::printf("processors:  %u\n", processors());
    std::printf("threads:     %zu\n", ranges.size());
    std::printf("rows:        %llu\n", static_cast<unsigned long long>(rows));
    std::printf("checksum:    %llx\n", static_cast<unsigned long long>(checksum));
    std::printf("floor:       %.3f s\n", seconds);
    return 0;
}
