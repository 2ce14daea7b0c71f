#pragma once

// The shared row work of the task and reminder tables: both hold an id, the
// id of what the record belongs to, and the record's blob.

#include <memory>
#include <optional>
#include <string>

#include "storage/lazy_sequence.h"
#include "storage/sqlite_db.h"

namespace larkbox::storage {

// Runs `replace_sql` (three parameters: id, owner id, blob) in its own
// transaction; an absent owner is stored as NULL.
void replace_record_row(const std::shared_ptr<SqliteConnection>& db, const char* replace_sql, const std::string& id,
                        const std::optional<std::string>& owner, const std::string& blob);

// The records of the rows `select_sql` (one parameter, the owner id; columns
// id, blob) yields, decoded one at a time by `decode(row)`, which returns
// absent for an unreadable row.
template <class Record, class Decode>
LazySequence<Record> iter_record_rows(const std::shared_ptr<SqliteConnection>& db, const char* select_sql,
                                      const std::string& owner, Decode decode) {
    auto query = std::make_shared<Statement>(db, select_sql);
    query->bind(1, owner);
    return LazySequence<Record>([query, decode]() -> std::optional<Record> {
        while (query->step())
            if (auto record = decode(*query)) return record;
        return std::nullopt;
    });
}

}  // namespace larkbox::storage
