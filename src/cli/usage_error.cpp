/*
 * Finds the command being parsed by following the subcommands CLI11 has recorded as chosen, one
 * per level, and words usage errors for it.
 */
#include "cli/usage_error.h"

#include <fmt/format.h>

namespace larkbox::cli {

const CLI::App* chosen_command(const CLI::App& root) {
    const CLI::App* current = nullptr;
    const CLI::App* level = &root;
    while (true) {
        auto subs = level->get_subcommands();
        if (subs.empty()) return current;
        current = level = subs.front();
    }
}

// If parsing failed before a command was recognised, level is still the root and a general
// placeholder is shown. Otherwise the command's own positionals follow, as in "larkbox export
// [OPTIONS] output_dir".
std::string usage_error_text(const CLI::App& root, const CLI::ParseError& e) {
    std::string path = root.get_name();
    const CLI::App* level = &root;
    while (true) {
        auto subs = level->get_subcommands();
        if (subs.empty()) break;
        level = subs.front();
        path += " " + level->get_name();
    }
    std::string positionals;
    for (const CLI::Option* option : level->get_options())
        if (option->get_positional()) positionals += " " + option->get_name();
    return fmt::format("Usage: {} [OPTIONS]{}\nTry '{} --help' for help.\n\nError: {}\n", path,
                       level == &root ? " COMMAND [ARGS]..." : positionals, path, e.what());
}

}  // namespace larkbox::cli
