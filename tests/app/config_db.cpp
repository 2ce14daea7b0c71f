/*
 * Copies the config table into a map through a read-only connection, so looking at a database from
 * a test can neither create nor change it.
 */
#include "config_db.h"

#include <sqlite3.h>

#include <stdexcept>

namespace larkbox::test {

std::map<std::string, std::string> read_config(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + database.string());
    }
    std::map<std::string, std::string> rows;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name, value FROM config", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
        rows[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

}  // namespace larkbox::test
