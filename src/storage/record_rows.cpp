/*
 * Stores one record row by binding id, owner and blob to the caller's SQL; parameter 2 is bound on
 * both paths, and the commit comes only after the statement has run.
 */
#include "storage/record_rows.h"

#include "storage/corrupt_record.h"

namespace larkbox::storage {

void replace_record_row(const std::shared_ptr<SqliteConnection>& db, const char* replace_sql, const std::string& id,
                        const std::optional<std::string>& owner, const std::string& blob) {
    Transaction transaction(db, "storing tasks and reminders");
    Statement insert(db, replace_sql);
    insert.bind(1, id);
    if (owner)
        insert.bind(2, *owner);
    else
        insert.bind_null(2);
    insert.bind_blob(3, as_bytes(blob)).run();
    transaction.commit();
}

}  // namespace larkbox::storage
