#pragma once

// The command table as one object: the root group with every command and
// option, and what each command runs. The command line parses with it; the
// completion scripts and the manual page are written from it, so they list
// exactly what the parser accepts.

#include <string>

#include <CLI/CLI.hpp>

#include "app/config_defaults.h"
#include "cli/command_table.h"
#include "cli/option_groups.h"

namespace larkbox::cli {

// The root options' values, and the one --database every command shares.
struct GlobalValues {
    bool quiet = false;
    bool verbose = false;
    std::string log;
    std::string database = app::config_defaults::DATABASE_NAME;
};

// The actions refer to `operations`, which must outlive the tree.
struct CommandTree {
    CLI::App root;
    GlobalValues values;
    Actions actions;
    int exit_status = 0;  // set by an action whose outcome is not plain success

    explicit CommandTree(const Operations& operations);
    CommandTree(const CommandTree&) = delete;
    CommandTree& operator=(const CommandTree&) = delete;
};

}  // namespace larkbox::cli
