#pragma once

// Each adds one command (or the manage group) to the table, in help order.

#include <CLI/CLI.hpp>

#include "cli/option_groups.h"

namespace larkbox::cli {

void add_init_db(CLI::App& root, const CommandSetup& setup);
void add_sync(CLI::App& root, const CommandSetup& setup);
void add_export(CLI::App& root, const CommandSetup& setup);
void add_search(CLI::App& root, const CommandSetup& setup);
void add_reauth(CLI::App& root, const CommandSetup& setup);
void add_manage(CLI::App& root, const CommandSetup& setup);

}  // namespace larkbox::cli
