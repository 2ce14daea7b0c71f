/*
 * Builds the command tree and runs one command line through it. Parsing fills the values, run()
 * then checks and resolves the database path, sets up run options and logging, and calls the
 * action stored for the chosen command. Help, version and usage errors return before logging
 * starts. The actions see the resolved path because they refer to the same string in the tree.
 */
#include "cli/command_table.h"

#include <string>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "app/config_defaults.h"
#include "app/exit_status.h"
#include "app/handle_errors.h"
#include "cli/command_tree.h"
#include "cli/commands.h"
#include "cli/path_types.h"
#include "cli/usage_error.h"
#include "common/config.h"
#include "common/log.h"
#include "common/output.h"
#include "common/run_options.h"

namespace larkbox::cli {

namespace {

// The first line says what the program is to someone who just installed it.
const char* const kRootHelp = "Larkbox keeps a backup of an Evernote or Yinxiang account in one SQLite file\n"
                              "and exports it as ENEX, Markdown and HTML.\n\n"
                              "On the first run, to export notes:\n"
                              "larkbox init-db\n"
                              "larkbox sync\n"
                              "larkbox export output_dir/";

void add_global_options(CLI::App& root, GlobalValues& v) {
    root.set_help_flag("--help", "Show this message and exit.");
    root.set_version_flag("--version", fmt::format("{}, version {}", PROGRAM_NAME, PROGRAM_VERSION),
                          "Show the version and exit.");
    // Zero commands is allowed so that the bare program gets past parsing and run() can print the
    // root help.
    root.require_subcommand(0, 1);
    // Commands do not pass unknown options up to the root, so global ones go first: `larkbox
    // --quiet sync`.
    root.fallthrough(false);
    CLI::Option_group* verbosity = root.add_option_group("Verbosity", "[mutually exclusive]");
    verbosity->add_flag("-q,--quiet", v.quiet, "Quiet mode, output only critical errors.");
    verbosity->add_flag("-v,--verbose", v.verbose, "Verbose mode, output debug information.");
    verbosity->require_option(0, 1);
    root.add_option("--log", v.log, "Log file path.")->check(log_path());
    root.footer(app::exit_status_text());
}

void set_help_flags(CLI::App& root) {
    // The filter matters: without one, get_subcommands returns the commands that were parsed, and
    // nothing has been parsed yet. Two levels reach the members of manage, and the walk must come
    // after all registrations.
    for (CLI::App* sub : root.get_subcommands([](CLI::App*) { return true; })) {
        sub->set_help_flag("--help", "Show this message and exit.");
        for (CLI::App* leaf : sub->get_subcommands([](CLI::App*) { return true; }))
            leaf->set_help_flag("--help", "Show this message and exit.");
    }
}

}  // namespace

CommandTree::CommandTree(const Operations& operations) : root(kRootHelp, PROGRAM_NAME) {
    add_global_options(root, values);
    // A short-lived bundle of references. The actions keep references to this object's members, so
    // the tree must stay where it is.
    const CommandSetup setup{values.database, actions, operations, exit_status};
    add_init_db(root, setup);
    add_sync(root, setup);
    add_export(root, setup);
    add_search(root, setup);
    add_reauth(root, setup);
    add_manage(root, setup);
    set_help_flags(root);
}

int run(int argc, char** argv, const Operations& operations) {
    CommandTree tree(operations);
    CLI::App& root = tree.root;
    GlobalValues& v = tree.values;

    // CLI11 derives the help and version exceptions from ParseError, so their handlers have to
    // stand before the general one.
    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        write_output(StdStream::out, root.help());  // the chosen command's help
        return app::EXIT_OK;
    } catch (const CLI::CallForVersion& e) {
        write_output(StdStream::out, std::string(e.what()) + "\n");
        return app::EXIT_OK;
    } catch (const CLI::ParseError& e) {
        write_output(StdStream::err, usage_error_text(root, e));
        return app::EXIT_USAGE;
    }

    const CLI::App* command = chosen_command(root);
    // The default database path gets the same checks as a given one.
    if (command && command->get_option_no_throw("--database") && command->count("--database") == 0) {
        // CLI11 validates given values only, so the default is checked by hand; an empty string
        // means it passed.
        const std::string problem = file_only()(v.database);
        if (!problem.empty()) {
            write_output(StdStream::err, usage_error_text(root, CLI::ValidationError("--database", problem)));
            return app::EXIT_USAGE;
        }
    }
    v.database = resolve_path(v.database);
    // Returning here also guards the lookup below, which needs a command with an action.
    if (!command || (command->get_name() == "manage")) {
        write_output(StdStream::out, command ? command->help() : root.help());
        return app::EXIT_OK;
    }

    RunOptions options{.quiet = v.quiet, .verbose = v.verbose, .log = std::nullopt};
    // log stays nullopt unless --log was typed, so its absence differs from an empty path.
    if (root.count("--log") > 0) options.log = v.log;
    RunOptionsScope run_scope(options);
    const std::string level = v.quiet ? "CRITICAL" : v.verbose ? "DEBUG" : "INFO";
    init_logging(level, options.log ? &v.log : nullptr);

    const int status = app::handle_errors(tree.actions.at(command));
    // A failure reported by handle_errors wins; otherwise the action's own status counts, such as
    // EXIT_NOTES_WAITING after an incomplete sync.
    return status != app::EXIT_OK ? status : tree.exit_status;
}

}  // namespace larkbox::cli
