#pragma once

// Whether the backup holds every note the service counts: the service's
// note counts per notebook (findNoteCounts, trash included) beside the
// backup's, for the account's notebooks and each linked notebook.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/operations.h"

namespace larkbox::app {

struct NotebookComparison {
    std::string guid;
    std::string name;
    // The linked notebook the notebook is reached through; absent for the
    // account's own notebooks.
    std::optional<std::string> linked_notebook_guid;
    // What the service counts; absent when the notebook could not be opened.
    std::optional<std::int64_t> service;
    std::int64_t backup = 0;
    std::int64_t queued = 0;

    bool agrees() const { return service && *service == backup; }
};

struct BackupComparison {
    std::vector<NotebookComparison> notebooks;
    std::int64_t service_trash = 0;
    std::int64_t backup_trash = 0;
    // "name: reason" of each linked notebook that could not be opened.
    std::vector<std::string> unopened;
    // The service shows the sign-in a single notebook and no linked ones:
    // its consumer key may be one limited to one notebook.
    bool single_notebook = false;

    bool agrees() const;
};

BackupComparison compare_backup(const std::filesystem::path& database, const ConnectionOptions& connection);

// The comparison as the desktop page receives it.
nlohmann::json comparison_json(const BackupComparison& comparison);

}  // namespace larkbox::app
