/*
 * Wraps SQLite's C calls in objects that release what they hold and turn its error codes into
 * exceptions. A connection is shared: statements, blob readers, transactions and the interrupt
 * guard each keep a reference, so the handle outlives them. A statement is prepared, bound,
 * stepped and read, then reset before new values are bound. A transaction leaves its operation's
 * name on the connection, where a failing step finds it for the message. A stop request travels
 * through the progress handler as SQLITE_INTERRUPT and surfaces as InterruptedError instead of
 * StorageError.
 */
#include "storage/sqlite_db.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "common/interrupt.h"
#include "storage/search_rank.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

// Another connection holding a lock makes statements wait this long before
// they fail with SQLite's busy error.
constexpr int kBusyTimeoutMs = 5000;

// SQLite's SQLITE_TRANSIENT, spelled without the C cast: SQLite copies the value.
const sqlite3_destructor_type kCopyValue = reinterpret_cast<sqlite3_destructor_type>(std::intptr_t{-1});

// What the user can do about the few failures that have a cure.
std::string_view advice_for(sqlite3* db) {
    if (!db) return {};
    // A write refused for the file's size (a quota, a size limit) shows up
    // as a write error rather than as a full disk.
    if (sqlite3_extended_errcode(db) == SQLITE_IOERR_WRITE)
        return " Check that the disk that holds the database has free space and works, then run the command again.";
    // The connection is opened without extended result codes, so this call gives the primary code:
    // a variant such as SQLITE_BUSY_SNAPSHOT reaches the SQLITE_BUSY case. The write error above
    // needs the extended call, because here it would be a plain SQLITE_IOERR.
    switch (sqlite3_errcode(db)) {
        case SQLITE_FULL: return " Make free space on the disk that holds the database, then run the command again.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return " Another program is using the database; close it, then run the command again.";
        default: return {};
    }
}

// Reads the error from the connection, so it has to run before another SQLite call on that handle
// replaces it. The advice brings its own leading blank and follows the full stop, so a message
// without advice ends cleanly.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
    // Only a stop makes the progress handler interrupt a statement.
    if (db && sqlite3_errcode(db) == SQLITE_INTERRUPT) throw InterruptedError();
    throw StorageError(
        fmt::format("Database error while {}: {}.{}", what, db ? sqlite3_errmsg(db) : "out of memory", advice_for(db)));
}

}  // namespace

std::shared_ptr<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, int flags) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX leaves out SQLite's own locking of the connection: two threads must not
    // use it at the same time.
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The message is copied first because closing frees it.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StorageError(fmt::format("Cannot open database {}: {}", path.string(), message));
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // SQL functions belong to one connection, so each new one has to register the rank function
    // before a query that names it can be prepared.
    register_window_rank(db);
    return std::make_shared<SqliteConnection>(db);
}

std::shared_ptr<SqliteConnection> SqliteConnection::open_existing(const std::filesystem::path& path) {
    return open(path, SQLITE_OPEN_READWRITE);
}

std::shared_ptr<SqliteConnection> SqliteConnection::open_or_create(const std::filesystem::path& path) {
    return open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::execute_script(const char* sql, std::string_view what) {
    char* message = nullptr;
    // Statements run one after another and stop at the first failure; those already finished stay
    // in effect unless a surrounding transaction is rolled back.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        if (sqlite3_errcode(db_) == SQLITE_INTERRUPT) {
            sqlite3_free(message);
            throw InterruptedError();
        }
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw StorageError(fmt::format("Database error while {}: {}.{}", what, text, advice_for(db_)));
    }
}

std::int64_t SqliteConnection::changes() const { return sqlite3_changes64(db_); }

bool SqliteConnection::can_write() const {
    // The result is 1 for read-only and -1 for an unknown database name; both count as not
    // writable.
    if (sqlite3_db_readonly(db_, "main") != 0) return false;
    const char* file = sqlite3_db_filename(db_, "main");
    if (!file || !*file) return true;  // in memory
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0 && ::access(file, W_OK) == 0;
}

namespace {

// SQLite calls it every this many steps of its virtual machine: thousands
// of times a second on the slowest query, a few microseconds each.
constexpr int INTERRUPT_CHECK_STEPS = 10000;

// A nonzero result makes SQLite abandon the running statement with SQLITE_INTERRUPT.
int stop_when_requested(void* stop) { return static_cast<const StopToken*>(stop)->requested() ? 1 : 0; }

}  // namespace

InterruptibleStatements::InterruptibleStatements(std::shared_ptr<SqliteConnection> connection, StopToken stop)
    : connection_(std::move(connection)), stop_(std::move(stop)) {
    // SQLite keeps one progress handler per connection, so a second guard on the same connection
    // would replace this one, and the first to go would remove the handler for both.
    sqlite3_progress_handler(connection_->handle(), INTERRUPT_CHECK_STEPS, stop_when_requested, &stop_);
}

InterruptibleStatements::~InterruptibleStatements() {
    // Runs before the members are destroyed, so SQLite never calls the handler with a pointer to a
    // token that is gone.
    sqlite3_progress_handler(connection_->handle(), 0, nullptr, nullptr);
}

Statement::Statement(std::shared_ptr<SqliteConnection> connection, std::string_view sql)
    : connection_(std::move(connection)) {
    // The length is passed, so the SQL needs no terminating zero. Only the first statement in the
    // text is compiled. On failure SQLite leaves `stmt_` null, so nothing needs finalizing
    // although the destructor does not run.
    if (sqlite3_prepare_v2(connection_->handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK)
        fail(connection_->handle(), fmt::format("preparing \"{}\"", sql));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The source is left with a null statement, which its destructor may finalize without effect; it
// is fit only for destruction.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::move(other.connection_)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::bind(int index, std::string_view text) {
    // The text is copied, so a temporary may be passed. SQLite refuses to bind while a statement
    // is partway through its rows; reset() has to come first.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), kCopyValue, SQLITE_UTF8) != SQLITE_OK)
        fail(connection_->handle(), "binding a value");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(connection_->handle(), "binding a value");
    return *this;
}

Statement& Statement::bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }

Statement& Statement::bind_blob(int index, std::span<const unsigned char> bytes) {
    // SQLITE_STATIC: callers keep the bytes alive until the statement has run,
    // which spares a copy of every (possibly large) blob.
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), nullptr) != SQLITE_OK)
        fail(connection_->handle(), "binding a blob");
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(connection_->handle(), "binding a value");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    const std::string& operation = connection_->operation();
    fail(connection_->handle(), operation.empty() ? fmt::format("running \"{}\"", sqlite3_sql(stmt_)) : operation);
}

void Statement::run() {
    // Any rows are discarded. The reset afterwards also clears the bindings, so a parameter not
    // bound again before the next run is NULL.
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    // The result is ignored because it only repeats the error of the last step. Resetting also
    // ends an unfinished query's hold on its read transaction.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value to UTF-8 and
    // change the byte count. Using the size keeps embedded zero bytes; NULL becomes an empty
    // string.
    const auto* data = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size)) : std::string();
}

std::optional<std::string> Statement::optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::span<const unsigned char> Statement::blob(int column) const {
    // The span points into SQLite's memory and is good only until the statement is stepped, reset
    // or destroyed. NULL and a zero-length blob both give an empty span.
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return {data, data ? static_cast<size_t>(size) : 0};
}

BlobColumnReader::BlobColumnReader(std::shared_ptr<SqliteConnection> connection, std::string table, std::string column)
    : connection_(std::move(connection)), table_(std::move(table)), column_(std::move(column)) {}

BlobColumnReader::~BlobColumnReader() { sqlite3_blob_close(blob_); }

std::string BlobColumnReader::read(std::int64_t rowid, std::size_t size) {
    sqlite3* db = connection_->handle();
    // Moving an open handle to the next row is far cheaper than opening one.
    // The handle holds a read transaction until the reader goes, as an
    // unfinished statement would.
    const int moved = blob_ ? sqlite3_blob_reopen(blob_, rowid) : SQLITE_ERROR;
    // Also taken on the first read, when there is no handle to move. A handle whose move failed is
    // of no further use, so it is closed and a new one opened.
    if (moved != SQLITE_OK) {
        sqlite3_blob_close(std::exchange(blob_, nullptr));
        if (sqlite3_blob_open(db, "main", table_.c_str(), column_.c_str(), rowid, 0, &blob_) != SQLITE_OK) {
            sqlite3_blob_close(std::exchange(blob_, nullptr));
            fail(db, fmt::format("reading {}.{} of row {}", table_, column_, rowid));
        }
    }
    // The read below copies exactly `size` bytes, so a row whose length differs from what the
    // query reported is refused rather than cut short or overrun.
    if (static_cast<std::size_t>(sqlite3_blob_bytes(blob_)) != size)
        throw StorageError(fmt::format("Database error while reading {}.{} of row {}: another program changed it "
                                       "meanwhile; run the command again.",
                                       table_, column_, rowid));
    std::string bytes(size, '\0');
    if (size > 0 && sqlite3_blob_read(blob_, bytes.data(), static_cast<int>(size), 0) != SQLITE_OK)
        fail(db, fmt::format("reading {}.{} of row {}", table_, column_, rowid));
    return bytes;
}

int Statement::column_index(std::string_view name) const {
    const int count = sqlite3_column_count(stmt_);
    // Compares names one by one, and the first of two equal names wins; look an index up once
    // before looping over rows.
    for (int i = 0; i < count; ++i)
        if (name == sqlite3_column_name(stmt_, i)) return i;
    throw StorageError(fmt::format("Query has no column '{}'", name));
}

Transaction::Transaction(std::shared_ptr<SqliteConnection> connection, std::string what)
    : connection_(std::move(connection)),
      what_(std::move(what)),
      nested_(sqlite3_get_autocommit(connection_->handle()) == 0),
      outer_operation_(connection_->operation_) {
    // If this throws, the destructor does not run, so the operation's name is set only afterwards.
    // Nested savepoints may share one name because SQLite takes the most recent, which matches
    // objects destroyed in reverse order.
    connection_->execute_script(nested_ ? "SAVEPOINT nested_operation" : "BEGIN", what_);
    connection_->operation_ = what_;
}

Transaction::~Transaction() {
    connection_->operation_ = outer_operation_;
    // ROLLBACK TO undoes the changes but keeps the savepoint open, hence the RELEASE after it.
    if (done_) return;
    // Fails harmlessly when an error has already ended the whole transaction.
    sqlite3_exec(connection_->handle(), nested_ ? "ROLLBACK TO nested_operation; RELEASE nested_operation" : "ROLLBACK",
                 nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_->execute_script(nested_ ? "RELEASE nested_operation" : "COMMIT", what_);
    // Reached only when the commit succeeded; after a failed one the destructor still rolls back.
    done_ = true;
}

}  // namespace larkbox::storage
