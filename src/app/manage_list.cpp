/*
 * Opens an existing backup, refuses one that needs a full resync, then leaves the listing to a
 * NoteLister built from the remaining arguments.
 */
#include "app/open_database.h"
#include "app/operations.h"
#include "storage/note_lister.h"

namespace larkbox::app {

void manage_list(const std::filesystem::path& database, const std::optional<std::string>& notebook, bool is_list_all) {
    const storage::SqliteStorage storage = get_storage(database);
    raise_on_old_database_version(storage);
    storage::NoteLister(storage, notebook, is_list_all).list_notebooks();
}

}  // namespace larkbox::app
