#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

// Keeps one transaction open across many small operations and commits it
// once it is old or large enough. Every commit writes a journal and waits
// for the disk; a first sync that committed each of 100,000 notes alone
// wrote fourteen times the size of its database. The operations keep their
// own Transaction, which nests as a savepoint: one that fails undoes only
// itself. A process killed with a group open loses that group's operations
// only, which a caller that can resume simply does again.
class CommitGroup {
public:
    struct Bounds {
        std::chrono::milliseconds age;  // since the group's first operation
        std::size_t operations;
    };

    CommitGroup(std::shared_ptr<SqliteConnection> connection, std::string what, Bounds bounds);
    // Commits what is open, as commit_quietly().
    ~CommitGroup();
    CommitGroup(const CommitGroup&) = delete;
    CommitGroup& operator=(const CommitGroup&) = delete;

    // Counts one operation done in the open group.
    void added();
    // Commits the group when it has reached a bound; cheap otherwise. Callers
    // that may wait a long time between operations call it while they wait,
    // so that what is done never waits longer than the age bound.
    void commit_if_due();
    // Commits the group now and opens the next one.
    void commit();
    // For a stop on an error: commits what the group holds, logging rather
    // than raising a failure (the error on its way is the one to report).
    void commit_quietly() noexcept;

private:
    std::shared_ptr<SqliteConnection> connection_;
    std::string what_;
    Bounds bounds_;
    std::optional<Transaction> open_;
    std::size_t operations_ = 0;
    std::chrono::steady_clock::time_point first_operation_;
};

}  // namespace larkbox::storage
