#pragma once
// A database that lives in this process's memory (SQLite's memdb VFS) under
// a URI that every connection of the process can open by name, as the
// emulator opens its recording path (read-only). SQLite keeps such a
// database while one connection to it is open: this object holds one for
// its whole life, with the tables made once, and clear() empties them
// between inputs. Opening a database and creating its tables costs more
// than most inputs do, and held memory that grows and shrinks with every
// input would make libFuzzer suspect a leak at every one.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qxfuzz {

class MemoryDatabase {
  public:
    // name: letters, digits, '-' and '_' only. schemaSql creates the tables.
    MemoryDatabase(const std::string& name, const std::string& schemaSql);
    ~MemoryDatabase();
    MemoryDatabase(const MemoryDatabase&) = delete;
    MemoryDatabase& operator=(const MemoryDatabase&) = delete;

    // "file:/<name>?vfs=memdb&cache=shared": the path to hand to the code
    // under test. In SQLite's shared cache the connections the code under
    // test opens on it (the emulator's, the fast loader's) take the schema
    // this object's connection already read, instead of reading and parsing
    // every table's definition again for each input.
    const std::string& uri() const { return address; }
    // The connection this object holds, for statements of a check.
    sqlite3* connection() const { return holder; }
    // Deletes every row of every table; the tables stay.
    void clear();
    // Runs the statements in one transaction, each on its own: one that
    // SQLite refuses costs only itself.
    void run(const std::vector<std::string>& statements);
    // Runs work (statements of its own on connection()) in one transaction.
    void transaction(const std::function<void()>& work);
    // The statement of this SQL text on connection(), prepared on its first
    // use and kept for this object's life (a check that runs on every input
    // would compile it again each time); reset it after use.
    sqlite3_stmt* statement(const std::string& sql);

  private:
    std::string address;
    sqlite3* holder = nullptr;
    // One DELETE without WHERE per table, prepared once: SQLite empties the
    // table without visiting its rows.
    std::vector<sqlite3_stmt*> deletes;
    std::map<std::string, sqlite3_stmt*> kept;
};

// Checks once per process that a path given to the emulator as a memdb URI
// reaches the in-memory database and not a file of that name.
void requireEmulatorOpensUris();

}  // namespace qxfuzz
