// The zsh completion file: one _arguments function per command, and for a
// command with commands under it, a state that hands the rest of the line to
// the chosen one.
#include <cctype>

#include <fmt/format.h>

#include "cli/command_docs.h"
#include "common/config.h"

namespace larkbox::cli {

namespace {

// Inside a single-quoted word.
std::string single_quoted(const std::string& text) {
    std::string out;
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds an
    // escaped quote and opens the word again: don't becomes don'\''t.
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// Inside the [...] of an _arguments entry, where brackets close the help.
std::string bracket_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '[' || c == ']' || c == '\\') out += '\\';
        out += c;
    }
    // Brackets are escaped first and quotes last. The other way round, the backslash that
    // single_quoted adds would itself be doubled and break the quoting.
    return single_quoted(out);
}

std::string function_name(const CommandDoc& command) {
    std::string name = std::string("_") + PROGRAM_NAME;
    for (const std::string& word : command.path) {
        name += '_';
        // Dashes become underscores, so init-db ends in _init_db. Two commands whose names differ
        // just in that character would share one function.
        for (const char c : word) name += c == '-' ? '_' : c;
    }
    return name;
}

std::string value_action(const OptionDoc& option) {
    switch (option.kind) {
        case ValueKind::file: return "_files";
        case ValueKind::directory: return "_files -/";
        case ValueKind::choice: {
            std::string list;
            for (const std::string& choice : option.choices) {
                list += list.empty() ? "" : " ";
                // _arguments separates its fields with colons, so a colon inside a choice is
                // escaped: china:sandbox is written china\:sandbox.
                for (const char c : choice) list += c == ':' ? std::string("\\:") : std::string(1, c);
            }
            return "(" + list + ")";
        }
        // A single space tells _arguments that a value is expected but that there is nothing to
        // offer for it.
        default: return " ";
    }
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string option_entry(const OptionDoc& option) {
    const std::string value = option.kind == ValueKind::none
                                  ? ""
                                  : ":" + lower(option.value_name) + ":" + single_quoted(value_action(option));
    // One leading colon marks a required argument, two an optional one.
    if (option.positional)
        return "'" + (option.required ? std::string() : std::string(":")) + ":" + single_quoted(option.names.front()) +
               value + "'";
    // Lists the options that zsh stops offering once this one is typed: its own spellings, so it
    // is not offered twice, and those it excludes. A repeatable option gets '*' instead and leaves
    // the list empty.
    std::string excluded;
    if (!option.repeatable) {
        for (const std::string& name : option.names) excluded += (excluded.empty() ? "" : " ") + name;
        for (const std::string& name : option.excludes) excluded += " " + name;
    }
    const std::string prefix = option.repeatable ? "'*'" : "'(" + excluded + ")'";
    std::string names = option.names.front();
    if (option.names.size() > 1) {
        names.clear();
        for (const std::string& name : option.names) names += (names.empty() ? "" : ",") + name;
        // The braces must stay outside the quotes for zsh to expand them. '(-q
        // --quiet)'{-q,--quiet}'[help]' becomes two entries, one per spelling, with the same
        // exclusions and help.
        names = "{" + names + "}";
    }
    return prefix + names + "'[" + bracket_text(option.help) + "]" + value + "'";
}

std::string arguments_call(const CommandDoc& command, const std::string& extra) {
    std::string call = "    _arguments -s -S";
    // -C lets _arguments change curcontext, which goes with the ->state actions that
    // command_function adds for a group.
    if (!command.commands.empty()) call += " -C";
    // The line continuation comes before each entry, not after it, so the last one leaves no
    // dangling backslash.
    for (const OptionDoc& option : command.options) call += " \\\n        " + option_entry(option);
    return call + extra + "\n";
}

std::string command_function(const CommandDoc& command) {
    const std::string name = function_name(command);
    // A command with nothing under it needs no state handling, just the _arguments call.
    if (command.commands.empty()) return fmt::format("{}() {{\n{}}}\n\n", name, arguments_call(command, ""));
    std::string list;
    std::string dispatch;
    for (const CommandDoc& sub : command.commands) {
        list += fmt::format("            '{}:{}'\n", sub.path.back(), single_quoted(sub.help));
        // The call is spelled by function_name, the same helper that names the definition, so the
        // two cannot drift apart.
        dispatch += fmt::format("                {}) {} ;;\n", sub.path.back(), function_name(sub));
    }
    // The first word after the group's options leads to the command state, which lists the names;
    // later words lead to argument. The '*::' form narrows words to the remaining ones, so
    // $words[1] is the chosen command and selects its function. substr(1) drops the leading
    // underscore for the context name.
    return fmt::format("{0}() {{\n"
                       "    local curcontext=$curcontext state line\n"
                       "{1}"
                       "    case $state in\n"
                       "        command)\n"
                       "            local -a commands\n"
                       "            commands=(\n{2}            )\n"
                       "            _describe -t commands '{3} command' commands ;;\n"
                       "        argument)\n"
                       "            curcontext=${{curcontext%:*:*}}:{4}-$words[1]:\n"
                       "            case $words[1] in\n{5}"
                       "            esac ;;\n"
                       "    esac\n"
                       "}}\n\n",
                       name, arguments_call(command, " \\\n        ': :->command' \\\n        '*:: :->argument'"), list,
                       command_line_of(command), name.substr(1), dispatch);
}

void add_functions(const CommandDoc& command, std::string& script) {
    for (const CommandDoc& sub : command.commands) add_functions(sub, script);
    script += command_function(command);
}

}  // namespace

std::string zsh_completion(const CommandDoc& root) {
    std::string script = fmt::format(
        "#compdef {0}\n# zsh completion for {0}, written from its command table by the build.\n\n", PROGRAM_NAME);
    add_functions(root, script);
    // zsh loads a #compdef file as the body of the completion function, so the first use just
    // defines the functions above unless the file ends by calling the root one.
    return script + function_name(root) + " \"$@\"\n";
}

}  // namespace larkbox::cli
