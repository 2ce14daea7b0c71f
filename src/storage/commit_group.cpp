/*
 * Batches small operations into one transaction: the constructor opens it, added() counts into it,
 * and commit(), directly or through commit_if_due(), ends it and opens the next.
 */
#include "storage/commit_group.h"

#include <sqlite3.h>

#include <exception>

#include "common/log.h"

namespace larkbox::storage {

CommitGroup::CommitGroup(std::shared_ptr<SqliteConnection> connection, std::string what, Bounds bounds)
    : connection_(std::move(connection)), what_(std::move(what)), bounds_(bounds) {
    open_.emplace(connection_, what_);
}

CommitGroup::~CommitGroup() { commit_quietly(); }

void CommitGroup::added() {
    if (operations_++ == 0) first_operation_ = std::chrono::steady_clock::now();
}

void CommitGroup::commit_if_due() {
    if (operations_ == 0) return;
    if (operations_ >= bounds_.operations || std::chrono::steady_clock::now() - first_operation_ >= bounds_.age)
        commit();
}

void CommitGroup::commit() {
    if (open_) open_->commit();
    // Reached only if the commit succeeded; a throw leaves the transaction and its count in place
    // for commit_quietly() to try again.
    open_.reset();
    operations_ = 0;
    open_.emplace(connection_, what_);
}

void CommitGroup::commit_quietly() noexcept {
    if (!open_) return;
    try {
        // An error that ended the whole transaction has left nothing to commit.
        if (operations_ > 0 && sqlite3_get_autocommit(connection_->handle()) == 0) open_->commit();
    } catch (const std::exception& e) {
        get_logger("commit_group").warning("{}", e.what());
    }
    // No next group is opened here, so open_ stays empty until a later commit() fills it.
    open_.reset();
    operations_ = 0;
}

}  // namespace larkbox::storage
