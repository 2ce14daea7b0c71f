#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

// Runs `sql` once per guid (bound as its only parameter), all in one
// transaction; returns the number of rows the runs changed.
std::int64_t run_batch_by_guid(const std::shared_ptr<SqliteConnection>& db, std::string_view sql,
                               const std::vector<std::string>& guids);

}  // namespace larkbox::storage
