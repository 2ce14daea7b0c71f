#pragma once

// The database file: its schema script, creation and version upgrades.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

// Six tables, then six indexes; every statement has the IF NOT EXISTS form,
// so running the script on a partial schema only adds what is missing.
extern const char* const SCHEMA_SCRIPT;

// The last good copy of each note whose new version is waiting for
// download, so that a failed update never loses a note from the backup. The
// `notes` row itself keeps its usual meaning (waiting: no blob), so other
// readers of the file see what they always saw. Made on first use and with
// the change journal, whose triggers watch it; a file without the table
// simply has no kept copies.
extern const char* const NOTES_KEPT_TABLE;
extern const char* const NOTE_SIZES_TABLE;

// Creates a new database file readable and writable by its owner only and
// runs the schema script. Fails with DatabaseExistsError, touching nothing,
// when anything exists at the path. Writes no settings.
void initialize_db(const std::filesystem::path& path);

using DatabaseSettings = std::vector<std::pair<std::string, std::string>>;

// Writes a complete new database to `path`: the schema and `settings` are
// built in a temporary owner-only file in the same folder, in one
// transaction, and the file is renamed into place only when complete, so
// that an interruption at any moment leaves either the old file or the new
// one, never none or half of one. With `replace` false, something already
// at `path` fails with DatabaseExistsError and is left alone. With `replace`,
// the old file is kept as replaced_database_path(path) (an older copy there
// goes), after its journal has been settled: the caller holds the database's
// lock, so no other run writes it meanwhile.
void create_database(const std::filesystem::path& path, const DatabaseSettings& settings, bool replace);

// "<path>.bak": where a forced creation keeps the file it replaced.
std::filesystem::path replaced_database_path(const std::filesystem::path& path);

// Brings a database of version `version` to CURRENT_DB_VERSION. Fails with
// DatabaseResyncRequiredError after an upgrade that emptied the notes (the
// upgrade has been written by then).
void upgrade_db(const std::shared_ptr<SqliteConnection>& db, int version);

}  // namespace larkbox::storage
