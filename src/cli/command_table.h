#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/operations.h"

namespace larkbox::cli {

// The nine operations a command can run; tests replace them to see what the
// command line passes on.
struct Operations {
    std::function<void(const app::InitDbArgs&)> init_db = app::init_db;
    std::function<sync::SyncOutcome(const app::SyncArgs&)> sync = app::sync;
    std::function<void(const app::ExportArgs&)> export_notes = app::export_notes;
    std::function<void(const app::SearchArgs&)> search = app::search;
    std::function<void(const app::ReauthArgs&)> reauth = app::reauth;
    std::function<void(const app::ConnectionOptions&, const std::filesystem::path&)> manage_ping = app::manage_ping;
    std::function<void(const std::filesystem::path&, bool)> manage_check = app::manage_check;
    std::function<void(const std::filesystem::path&, const std::optional<std::string>&, bool)> manage_list =
        app::manage_list;
    std::function<void(const std::filesystem::path&)> manage_reindex = app::manage_reindex;
    std::function<void(const std::filesystem::path&, const app::ConnectionOptions&)> manage_verify = app::manage_verify;
};

// Parses the arguments, sets up logging and runs the chosen command.
// Returns the exit status of app/exit_status.h.
int run(int argc, char** argv, const Operations& operations = {});

}  // namespace larkbox::cli
