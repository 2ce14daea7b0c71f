// The bash completion script. The program's words are data (a case per
// command); one function walks the typed words to find the command and
// completes commands, options, or an option's value.
#include <fmt/format.h>

#include "cli/command_docs.h"
#include "common/config.h"

namespace larkbox::cli {

namespace {

// The key is the command's words joined by spaces, such as "manage check", and an empty path gives
// an empty key. It must equal the path string that the script's main function builds from the
// typed words, since the case labels are compared with it.
std::string path_key(const CommandDoc& command) {
    std::string key;
    for (const std::string& word : command.path) key += (key.empty() ? "" : " ") + word;
    return key;
}

// Visits a command before the ones under it, so the case labels come out in table order with a
// group ahead of its members.
template <typename Visit>
void each_command(const CommandDoc& command, const Visit& visit) {
    visit(command);
    for (const CommandDoc& sub : command.commands) each_command(sub, visit);
}

// compgen -W splits this list at blanks again, so a word that contains a space would be offered as
// two.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// These words are a contract with the `case $kind` at the end of kMain. Choices travel in the same
// string: plain and gfm give "choice plain gfm", and the script strips the leading "choice "
// before completing.
std::string value_word(const OptionDoc& option) {
    switch (option.kind) {
        case ValueKind::file: return "file";
        case ValueKind::directory: return "directory";
        case ValueKind::choice: return "choice " + joined(option.choices);
        default: return "other";
    }
}

// One case label per command: `"sync") echo '...' ;;`.
template <typename Words>
std::string case_function(const std::string& name, const std::string& comment, const CommandDoc& root,
                          const Words& words_of) {
    std::string body = fmt::format("# {}\n{}() {{\n    case $1 in\n", comment, name);
    each_command(root, [&](const CommandDoc& command) {
        const std::string words = words_of(command);
        // A command with no words gets no label, so the shell function prints nothing for it.
        // kMain relies on that when it tests whether a command has others under it.
        if (!words.empty()) body += fmt::format("        \"{}\") echo '{}' ;;\n", path_key(command), words);
    });
    return body + "    esac\n}\n\n";
}

// A fmt format string: {0} is the program name and doubled braces come out single. The loop reads
// the words before the cursor, extending path at each command name and skipping the value after a
// valued option, so in `--log sync export` the word sync is a file name and export is the command.
// If the last word before the cursor still wants a value, that value is completed; otherwise a
// leading dash gives options, a group gives its commands, and the rest is positional.
constexpr const char* kMain = R"BASH(_{0}() {{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
    local path="" word i taking_value=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${{COMP_WORDS[i]}}
        if ((taking_value)); then taking_value=0; continue; fi
        if [[ " $(_{0}_valued "$path") " == *" $word "* ]]; then taking_value=1; continue; fi
        if [[ $word != -* && " $(_{0}_commands "$path") " == *" $word "* ]]; then path=${{path:+$path }}$word; fi
    done
    local kind
    if ((taking_value)); then
        kind=$(_{0}_value_kind "$path" "$prev")
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_{0}_options "$path")" -- "$cur"))
        return
    elif [[ -n $(_{0}_commands "$path") ]]; then
        COMPREPLY=($(compgen -W "$(_{0}_commands "$path")" -- "$cur"))
        return
    else
        kind=$(_{0}_positional "$path")
    fi
    case $kind in
        file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")) ;;
        directory) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- "$cur")) ;;
        choice\ *)
            COMPREPLY=($(compgen -W "${{kind#choice }}" -- "$cur"))
            # bash splits words at ':' ("china:sandbox"); bash-completion knows how to mend that.
            if declare -F __ltrim_colon_completions >/dev/null; then __ltrim_colon_completions "$cur"; fi ;;
        *) COMPREPLY=() ;;
    esac
}}
complete -F _{0} {0}
)BASH";

}  // namespace

std::string bash_completion(const CommandDoc& root) {
    const std::string program = PROGRAM_NAME;
    std::string script =
        fmt::format("# bash completion for {0}, written from its command table by the build.\n\n", program);
    script += case_function("_" + program + "_commands", "The commands under a command.", root,
                            [](const CommandDoc& command) {
                                std::vector<std::string> names;
                                // The last word of the path is the command's own name, which is
                                // what gets typed at this level.
                                for (const CommandDoc& sub : command.commands) names.push_back(sub.path.back());
                                return joined(names);
                            });
    script +=
        case_function("_" + program + "_options", "Every option of a command.", root, [](const CommandDoc& command) {
            std::vector<std::string> names;
            // Positionals are left out because their names are not typed. All spellings of an
            // option are listed, short and long.
            for (const OptionDoc& option : command.options)
                if (!option.positional) names.insert(names.end(), option.names.begin(), option.names.end());
            return joined(names);
        });
    script += case_function("_" + program + "_valued", "The options of a command that take a value.", root,
                            [](const CommandDoc& command) {
                                std::vector<std::string> names;
                                // Flags are excluded, or the loop in kMain would skip the word
                                // after a flag as its value and could miss a command name. The
                                // filter must match the one used for the value kinds below.
                                for (const OptionDoc& option : command.options)
                                    if (!option.positional && option.kind != ValueKind::none)
                                        names.insert(names.end(), option.names.begin(), option.names.end());
                                return joined(names);
                            });
    script += case_function("_" + program + "_positional", "What the first positional argument of a command is.", root,
                            [](const CommandDoc& command) {
                                // kMain does not count positionals, so the kind of the first one
                                // is offered at every positional place.
                                for (const OptionDoc& option : command.options)
                                    if (option.positional) return value_word(option);
                                return std::string();
                            });
    // Written without case_function because its label needs two parts, the command path and the
    // option, joined by a bar.
    std::string kinds = fmt::format(
        "# What the value of a command's option is.\n_{}_value_kind() {{\n    case \"$1|$2\" in\n", program);
    each_command(root, [&](const CommandDoc& command) {
        for (const OptionDoc& option : command.options) {
            if (option.positional || option.kind == ValueKind::none) continue;
            std::string labels;
            // One label per spelling, so -n and --notebook of export give
            // "export|-n"|"export|--notebook". The bar inside the quotes is literal; the one
            // between them separates case patterns.
            for (const std::string& name : option.names)
                labels += fmt::format("{}\"{}|{}\"", labels.empty() ? "" : "|", path_key(command), name);
            kinds += fmt::format("        {}) echo '{}' ;;\n", labels, value_word(option));
        }
    });
    script += kinds + "    esac\n}\n\n";
    return script + fmt::format(kMain, program);
}

}  // namespace larkbox::cli
