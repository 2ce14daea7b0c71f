/*
 * Binds each guid in turn to one prepared statement; the commit comes after the whole loop, so an
 * exception skips it.
 */
#include "storage/batch.h"

namespace larkbox::storage {

void run_batch_by_guid(const std::shared_ptr<SqliteConnection>& db, std::string_view sql,
                       const std::vector<std::string>& guids) {
    Transaction transaction(db, "removing deleted items");
    Statement statement(db, sql);
    for (const std::string& guid : guids) statement.bind(1, guid).run();
    transaction.commit();
}

}  // namespace larkbox::storage
