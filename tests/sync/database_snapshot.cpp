/*
 * Turns a backup database into JSON that can be compared, and finds where two such snapshots part.
 * A table of shapes drives one query per table; each row becomes an array stored under its key,
 * with cell choosing how a value is shown. first_difference then walks two snapshots table by
 * table and stops at the first mismatch.
 */
#include "database_snapshot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "storage/sqlite_db.h"
#include "storage/xz_stream.h"

namespace larkbox::test {

namespace {

using nlohmann::json;

struct TableShape {
    const char* name;
    const char* columns;  // the key first
    int blob_column;      // -1 for none
};

// blob_column counts from the key as 0, so raw_note in notes is 4. Reordering a column list means
// changing this index too.
const TableShape tables[] = {
    {"notebooks", "guid, name, stack", -1},
    {"notebooks_linked", "guid, notebook_guid, usn", -1},
    {"notes", "guid, title, notebook_guid, is_active, raw_note", 4},
    {"tasks", "guid, note_guid, raw_task", 2},
    {"reminders", "guid, task_guid, raw_reminder", 2},
    {"config", "name, value", -1},
};

// A null blob reads "queued" and any other null stays a JSON null. The std::hash digest is meant
// for comparing within one program run, not for storing.
json cell(const storage::Statement& rows, int column, bool is_blob) {
    if (rows.is_null(column)) return is_blob ? json("queued") : json(nullptr);
    if (!is_blob) return rows.text(column);
    const std::string bytes = storage::xz_decompress(rows.blob(column));
    return fmt::format("{} bytes, hash {:016x}", bytes.size(), std::hash<std::string>{}(bytes));
}

}  // namespace

json database_snapshot(const std::filesystem::path& database) {
    const auto db = storage::SqliteConnection::open_existing(database);
    json snapshot = json::object();
    for (const TableShape& table : tables) {
        storage::Statement rows(db, fmt::format("SELECT {} FROM {} ORDER BY 1", table.columns, table.name));
        json& content = snapshot[table.name] = json::object();
        // One more than the commas: the four in the notes list give 5 columns, of which 1 to 4 go
        // into the row and 0 is its key.
        const int columns =
            static_cast<int>(std::count(table.columns, table.columns + std::strlen(table.columns), ',')) + 1;
        while (rows.step()) {
            json row = json::array();
            for (int c = 1; c < columns; ++c) row.push_back(cell(rows, c, c == table.blob_column));
            content[rows.text(0)] = row;
        }
    }
    return snapshot;
}

// Both sides need the same tables, since indexing a const json with a missing key is undefined;
// database_snapshot adds every table even when it has no rows. The first inner loop finds missing
// and changed rows, the second those found only on the right.
std::string first_difference(const json& left, const json& right) {
    for (const auto& [table, rows] : left.items()) {
        for (const auto& [key, row] : rows.items()) {
            if (!right[table].contains(key)) return fmt::format("{} {} only on the left: {}", table, key, row.dump());
            if (right[table][key] != row)
                return fmt::format("{} {} differs: {} vs {}", table, key, row.dump(), right[table][key].dump());
        }
        for (const auto& [key, row] : right[table].items())
            if (!rows.contains(key)) return fmt::format("{} {} only on the right: {}", table, key, row.dump());
    }
    return {};
}

}  // namespace larkbox::test
