#pragma once

// Small RAII wrappers over the SQLite C API: one connection, prepared
// statements with bound values, and transactions that roll back unless
// committed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/interrupt.h"

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace larkbox::storage {

class SqliteConnection {
public:
    // Opens an existing file for reading and writing; never creates one.
    static std::shared_ptr<SqliteConnection> open_existing(const std::filesystem::path& path);
    // Opens the file, creating it when missing.
    static std::shared_ptr<SqliteConnection> open_or_create(const std::filesystem::path& path);

    // Takes ownership of an open handle.
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs statements that take no values (schema scripts, pragmas);
    // `what` names the work in the error message.
    void execute_script(const char* sql, std::string_view what = "running a schema statement");
    sqlite3* handle() const { return db_; }
    // Rows the last finished INSERT, UPDATE or DELETE changed.
    std::int64_t changes() const;
    // Whether a write can succeed: SQLite opens a file it may not write
    // read-only, and a write needs its folder for the journal beside it.
    bool can_write() const;
    // The operation of the open transaction, empty outside one; statements
    // that fail name it rather than their SQL.
    const std::string& operation() const { return operation_; }

private:
    friend class Transaction;
    static std::shared_ptr<SqliteConnection> open(const std::filesystem::path& path, int flags);

    sqlite3* db_;
    std::string operation_;
};

class Statement {
public:
    Statement(std::shared_ptr<SqliteConnection> connection, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1, as in SQLite.
    Statement& bind(int index, std::string_view text);
    // Without this a string literal would pick the bool overload.
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, bool value);
    Statement& bind_blob(int index, std::span<const unsigned char> bytes);
    Statement& bind_null(int index);

    // Advances to the next row; false when the statement is done.
    bool step();
    // Runs a statement that returns no rows, then resets it for reuse.
    void run();
    void reset();

    bool is_null(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::span<const unsigned char> blob(int column) const;
    // Rows are addressed by column name where the query names its columns.
    int column_index(std::string_view name) const;

private:
    std::shared_ptr<SqliteConnection> connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads whole values of one blob column by rowid straight into memory of
// our own. A blob read through a statement is first assembled in SQLite's
// memory and then copied; for notes of megabytes that copy is most of the
// cost of reading them.
class BlobColumnReader {
public:
    BlobColumnReader(std::shared_ptr<SqliteConnection> connection, std::string table, std::string column);
    ~BlobColumnReader();
    BlobColumnReader(const BlobColumnReader&) = delete;
    BlobColumnReader& operator=(const BlobColumnReader&) = delete;

    // The value of the row; `size` is its length as the row's query gave it.
    std::string read(std::int64_t rowid, std::size_t size);

private:
    std::shared_ptr<SqliteConnection> connection_;
    std::string table_;
    std::string column_;
    sqlite3_blob* blob_ = nullptr;
};

// While alive, a statement of the connection that runs when `stop` is
// requested stops within moments with InterruptedError: for long queries,
// which give no chance to look between their rows.
class InterruptibleStatements {
public:
    explicit InterruptibleStatements(std::shared_ptr<SqliteConnection> connection, StopToken stop = {});
    ~InterruptibleStatements();
    InterruptibleStatements(const InterruptibleStatements&) = delete;
    InterruptibleStatements& operator=(const InterruptibleStatements&) = delete;

private:
    std::shared_ptr<SqliteConnection> connection_;
    // SQLite's handler looks at it through its address: the object never moves.
    StopToken stop_;
};

// Runs one operation atomically: BEGIN on construction, ROLLBACK on
// destruction unless commit() was reached. `what` names the operation
// ("storing notes") in the error a failed commit raises: a full disk shows
// up there, and the user should learn what could not be saved. Inside an
// open transaction (a CommitGroup's) it is a savepoint instead: commit()
// keeps its changes for the outer commit, and a failure undoes only its own.
class Transaction {
public:
    explicit Transaction(std::shared_ptr<SqliteConnection> connection, std::string what = "writing to the database");
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    std::shared_ptr<SqliteConnection> connection_;
    std::string what_;
    bool nested_;
    std::string outer_operation_;
    bool done_ = false;
};

}  // namespace larkbox::storage
