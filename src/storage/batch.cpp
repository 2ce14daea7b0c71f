/*
 * Reuses one prepared statement for the whole list and commits once at the end.
 */
#include "storage/batch.h"

namespace larkbox::storage {

std::int64_t run_batch_by_guid(const std::shared_ptr<SqliteConnection>& db, std::string_view sql,
                               const std::vector<std::string>& guids) {
    Transaction transaction(db, "removing deleted items");
    Statement statement(db, sql);
    std::int64_t changed = 0;
    for (const std::string& guid : guids) {
        statement.bind(1, guid).run();
        // Added after each run, before the next replaces the count; an empty list returns 0.
        changed += db->changes();
    }
    transaction.commit();
    return changed;
}

}  // namespace larkbox::storage
