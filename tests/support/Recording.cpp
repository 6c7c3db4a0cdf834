#include "tests/support/Recording.h"

#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

void buildDatabase(const std::string& path, const std::string& sql) {
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot create database " + path);
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("SQL failed: " + message);
}

const std::string& recordingSchemaSql() {
    static const std::string schema = R"sql(
CREATE TABLE SOURCE (ID INTEGER PRIMARY KEY, SOURCENAME TEXT, COMPILEDATE TEXT);
CREATE TABLE STACK_FRAME (ID INTEGER PRIMARY KEY, SOURCEID INTEGER, FUNCTIONNAME TEXT);
CREATE TABLE STACK_MOMENT (ID INTEGER PRIMARY KEY, STACKFRAMEID INTEGER, SOURCELINE INTEGER,
                           STACKLEVEL INTEGER, TIMELINEID INTEGER, TIMESTAMP INTEGER);
CREATE TABLE TIMELINE (ID INTEGER PRIMARY KEY, TARGETID INTEGER, CURRENTSTACKMOMENTID INTEGER);
CREATE TABLE VARIABLE (ID INTEGER PRIMARY KEY, MODIFIER TEXT, NAME TEXT, TREELEVEL INTEGER);
CREATE TABLE VARIABLE_VALUE (ID INTEGER PRIMARY KEY, TYPE TEXT, VALUEASSTRING TEXT);
CREATE TABLE VARIABLEMOMENTENTITY (ID INTEGER PRIMARY KEY, VARIABLEID INTEGER, VALUEID INTEGER,
                                   STACKMOMENTID INTEGER, TIMELINESTARTID INTEGER, PARENTID INTEGER);
)sql";
    return schema;
}

}  // namespace testsupport
