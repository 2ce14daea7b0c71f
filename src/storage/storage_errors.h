#pragma once

// Failures of the backup database. Every one names what failed; the
// operations turn the ones a user can act on into messages.

#include <string>

#include "common/errors.h"

namespace larkbox {

// SQLite reported an error (locked, damaged or foreign file, full disk).
class StorageError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// Something already exists where a new database was to be created.
class DatabaseExistsError : public StorageError {
public:
    using StorageError::StorageError;
};

// The database file to open does not exist.
class DatabaseFileNotFoundError : public StorageError {
public:
    using StorageError::StorageError;
};

// A settings key that has no row.
class ConfigKeyError : public StorageError {
public:
    using StorageError::StorageError;
};

// A linked notebook whose shared notebook is not stored.
class LinkedNotebookNotFoundError : public StorageError {
public:
    using StorageError::StorageError;
};

// The database holds no stored notes.
class DatabaseEmptyError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The database failed SQLite's integrity check.
class DatabaseCorruptError : public LarkboxError {
public:
    using LarkboxError::LarkboxError;
};

// The upgrade emptied the notes; the next sync must start from scratch.
class DatabaseResyncRequiredError : public StorageError {
public:
    DatabaseResyncRequiredError() : StorageError("The database needs a full resync") {}
};

}  // namespace larkbox
