#pragma once

#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// Lists notebooks, and on request their notes and the trash, as log lines.
class NoteLister {
public:
    NoteLister(const SqliteStorage& storage, std::optional<std::string> notebook, bool is_list_all)
        : storage_(storage), notebook_(std::move(notebook)), is_list_all_(is_list_all) {}

    void list_notebooks() const;

private:
    const SqliteStorage& storage_;
    std::optional<std::string> notebook_;
    bool is_list_all_;
};

}  // namespace larkbox::storage
