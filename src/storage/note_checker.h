#pragma once

#include <cstdint>

#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// Verifies the database file and decodes every stored note; with
// mark_corrupt, unreadable notes are scheduled for download again.
class NoteChecker {
public:
    NoteChecker(const SqliteStorage& storage, bool mark_corrupt) : storage_(storage), mark_corrupt_(mark_corrupt) {}

    // Returns the number of unreadable notes found (marked for download
    // again when mark_corrupt is set). Fails with DatabaseCorruptError or
    // DatabaseEmptyError.
    std::int64_t check_notes() const;

private:
    const SqliteStorage& storage_;
    bool mark_corrupt_;
};

}  // namespace larkbox::storage
