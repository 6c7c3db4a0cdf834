/*
 * Fills a new SQLite file through prepared INSERT statements inside one open transaction. The
 * constructor creates the tables, begins the transaction and prepares the statements; the row
 * methods then bind their values and step one of them. Ids returned by one call are passed to
 * later ones, so a source comes before its frames and a frame before its moments. finish() writes
 * any held TIMELINE rows, commits and closes; no row can follow it, because the statements are
 * gone.
 */
#include "tests/support/RecordingWriter.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "tests/support/Recording.h"

namespace testsupport {

namespace {

// A statement stepped once per row, its parameters bound anew each time.
class Insert {
  public:
    // The tables named in sql must exist by now, since SQLite resolves them while preparing.
    Insert(sqlite3* database, const char* sql) : database(database) {
        if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(database));
    }
    ~Insert() { sqlite3_finalize(statement); }
    Insert(const Insert&) = delete;
    Insert& operator=(const Insert&) = delete;

    Insert& integer(int parameter, std::int64_t value) {
        sqlite3_bind_int64(statement, parameter, value);
        return *this;
    }
    // The text lives until run() returns: SQLite need not copy it.
    Insert& text(int parameter, const char* text, std::size_t length) {
        sqlite3_bind_text(statement, parameter, text, static_cast<int>(length), SQLITE_STATIC);
        return *this;
    }
    Insert& text(int parameter, const std::string& text) {
        return this->text(parameter, text.data(), text.size());
    }
    // A reset keeps the bindings, so a row that left out a parameter would repeat the value of the
    // row before. An INSERT like these yields no rows, so success is SQLITE_DONE at the first
    // step.
    void run() {
        const int result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (result != SQLITE_DONE)
            throw std::runtime_error(std::string("insert failed: ") + sqlite3_errmsg(database));
    }

  private:
    sqlite3* database;
    sqlite3_stmt* statement = nullptr;
};

}  // namespace

// The INSERTs name no columns, so ?1, ?2 and so on follow the column order of the schema. If one
// fails to prepare, the members already built finalize theirs.
struct RecordingWriter::Statements {
    explicit Statements(sqlite3* database)
        : source(database, "INSERT INTO SOURCE VALUES (?1, ?2, ?3)"),
          frame(database, "INSERT INTO STACK_FRAME VALUES (?1, ?2, ?3)"),
          moment(database, "INSERT INTO STACK_MOMENT VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
          timeline(database, "INSERT INTO TIMELINE VALUES (?1, ?2, ?3)"),
          variable(database, "INSERT INTO VARIABLE VALUES (?1, ?2, ?3, ?4)"),
          value(database, "INSERT INTO VARIABLE_VALUE VALUES (?1, ?2, ?3)"),
          entity(database, "INSERT INTO VARIABLEMOMENTENTITY VALUES (?1, ?2, ?3, ?4, ?5, ?6)") {}
    Insert source, frame, moment, timeline, variable, value, entity;
};

RecordingWriter::RecordingWriter(const std::string& path, RecordingIds ids, bool timelineShuffled)
    : ids(std::move(ids)), timelineShuffled(timelineShuffled) {
    // sqlite3_open would open an existing file with its old tables. The result is ignored, as
    // there may be no file to remove.
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &database) != SQLITE_OK) {
        // SQLite normally hands out a handle even when opening fails, and it must be closed.
        sqlite3_close(database);
        throw std::runtime_error("cannot create database " + path);
    }
    // The destructor does not run when the constructor throws, so the handle is closed here.
    try {
        // The file is written once and read afterwards: no journal, no
        // waiting for the disk, a cache that holds the tables being filled.
        run("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144;"
            "PRAGMA locking_mode = EXCLUSIVE;");
        run(recordingSchemaSql());
        run("BEGIN");
        statements = std::make_unique<Statements>(database);
    } catch (...) {
        sqlite3_close(database);
        throw;
    }
}

RecordingWriter::~RecordingWriter() {
    // SQLite refuses to close a connection that still has unfinalized statements. After a
    // completed finish() both pointers are null and both calls do nothing.
    statements.reset();
    sqlite3_close(database);
}

void RecordingWriter::run(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, because the next call frees SQLite's buffer.
        const std::string message = error != nullptr ? error : "";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message);
    }
}

std::int64_t RecordingWriter::source(const std::string& name, const std::string& compileDate) {
    const std::int64_t id = ids.source.next();
    statements->source.integer(1, id).text(2, name).text(3, compileDate).run();
    return id;
}

std::int64_t RecordingWriter::frame(std::int64_t source, const std::string& function) {
    const std::int64_t id = ids.frame.next();
    statements->frame.integer(1, id).integer(2, source).text(3, function).run();
    return id;
}

// Reserves the id without writing a row, so that moment() and entity() can refer to the step
// before timeline() stores it.
std::int64_t RecordingWriter::nextStep() { return ids.timeline.next(); }

std::int64_t RecordingWriter::moment(std::int64_t frame, int line, int level, std::int64_t step,
                                     std::int64_t timestamp) {
    const std::int64_t id = ids.moment.next();
    statements->moment.integer(1, id)
        .integer(2, frame)
        .integer(3, line)
        .integer(4, level)
        .integer(5, step)
        .integer(6, timestamp)
        .run();
    return id;
}

void RecordingWriter::timeline(std::int64_t step, int execution, std::int64_t moment) {
    // HeldStep keeps the moment before the execution, while the INSERT takes the execution second.
    const HeldStep row{step, moment, execution};
    if (timelineShuffled) {
        heldSteps.push_back(row);
    } else {
        writeTimeline(row);
    }
}

void RecordingWriter::writeTimeline(const HeldStep& row) {
    statements->timeline.integer(1, row.step)
        .integer(2, row.execution)
        .integer(3, row.moment)
        .run();
}

std::int64_t RecordingWriter::variable(const char* modifier, const std::string& name,
                                       int treeLevel) {
    const std::int64_t id = ids.variable.next();
    statements->variable.integer(1, id)
        .text(2, modifier, std::char_traits<char>::length(modifier))
        .text(3, name)
        .integer(4, treeLevel)
        .run();
    return id;
}

std::int64_t RecordingWriter::value(const char* type, const std::string& text) {
    const std::int64_t id = ids.value.next();
    statements->value.integer(1, id)
        .text(2, type, std::char_traits<char>::length(type))
        .text(3, text)
        .run();
    return id;
}

void RecordingWriter::entity(std::int64_t variable, std::int64_t value, std::int64_t moment,
                             std::int64_t timelineStart, std::int64_t parent) {
    statements->entity.integer(1, ids.entity.next())
        .integer(2, variable)
        .integer(3, value)
        .integer(4, moment)
        .integer(5, timelineStart)
        .integer(6, parent)
        .run();
}

void RecordingWriter::finish() {
    if (!heldSteps.empty()) {
        // The order counts from 1, so a 3 picks heldSteps[2]. This runs before the statements are
        // dropped, as writeTimeline() needs one.
        IdSource order = IdSource::shuffled(static_cast<std::int64_t>(heldSteps.size()), 7);
        for (std::size_t i = 0; i < heldSteps.size(); ++i)
            writeTimeline(heldSteps[order.next() - 1]);
        heldSteps.clear();
    }
    statements.reset();
    run("COMMIT");
    // On failure database stays set, so its message can be read and the destructor can try the
    // close again.
    if (sqlite3_close(database) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot close: ") + sqlite3_errmsg(database));
    database = nullptr;
}

}  // namespace testsupport
