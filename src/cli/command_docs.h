#pragma once

// The command table as plain data, for the texts written from it: the bash
// and zsh completion scripts and the manual page.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace larkbox::cli {

// What an option's value is, as far as completion cares.
enum class ValueKind { none, file, directory, choice, number, text };

struct OptionDoc {
    std::vector<std::string> names;  // short names first ("-d", "--database"); the name of a positional
    std::string help;
    ValueKind kind = ValueKind::none;
    std::string value_name;  // "FILE", "INT", ...: empty for a flag
    std::vector<std::string> choices;
    std::string default_value;
    std::string envname;
    std::vector<std::string> excludes;  // names of the options it cannot be given with (not its own)
    bool positional = false;
    bool required = false;
    bool repeatable = false;
};

struct CommandDoc {
    std::vector<std::string> path;  // {"manage", "list"}; empty for the root
    std::string help;
    std::vector<OptionDoc> options;  // in help order
    std::vector<CommandDoc> commands;
};

CommandDoc describe_commands(const CLI::App& root);

// "larkbox manage list", or "larkbox" for the root.
std::string command_line_of(const CommandDoc& command);

// The bash completion script: complete -F for the program.
std::string bash_completion(const CommandDoc& root);

// The zsh completion function file (#compdef).
std::string zsh_completion(const CommandDoc& root);

// The manual page, section 1, in man(7) markup.
std::string man_page(const CommandDoc& root);

}  // namespace larkbox::cli
