// The manual page: every command with its options, in help order.
#include <algorithm>

#include <fmt/format.h>

#include "app/exit_status.h"
#include "cli/command_docs.h"
#include "common/config.h"

namespace larkbox::cli {

namespace {

// Text safe in man(7) markup: backslashes and minus signs escaped, and no
// line that starts with a control character.
std::string roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    std::string safe;
    bool line_start = true;
    for (const char c : out) {
        if (line_start && (c == '.' || c == '\'')) safe += "\\&";
        safe += c;
        line_start = c == '\n';
    }
    return safe;
}

// Names are bold and joined by commas, the value name is italic: -d and --database with the value
// name FILE give "\fB\-d\fR, \fB\-\-database\fR \fIFILE\fR". A positional shows just its first
// name, so its list of names must not be empty.
std::string option_heading(const OptionDoc& option) {
    if (option.positional) return "\\fI" + roff(option.names.front()) + "\\fR";
    std::string heading;
    for (const std::string& name : option.names)
        heading += (heading.empty() ? "" : ", ") + std::string("\\fB") + roff(name) + "\\fR";
    if (option.kind != ValueKind::none) heading += " \\fI" + roff(option.value_name) + "\\fR";
    return heading;
}

// The sentences are joined as plain text and go through roff once at the end. Escaping a part
// earlier would escape its backslashes again.
std::string option_entry(const OptionDoc& option) {
    std::string text = option.help;
    if (option.kind == ValueKind::choice) {
        std::string choices;
        for (const std::string& choice : option.choices) choices += (choices.empty() ? "" : ", ") + choice;
        text += " One of: " + choices + ".";
    }
    if (!option.default_value.empty()) text += " Default: " + option.default_value + ".";
    if (!option.envname.empty()) text += " Read from " + option.envname + " when not given.";
    if (option.repeatable) text += " May be given more than once.";
    // .TP takes the next input line as the tag and what follows as the indented text, so the
    // heading has to stay on one line.
    return fmt::format(".TP\n{}\n{}\n", option_heading(option), roff(text));
}

// An empty path marks the root, which shows a command placeholder. A command with subcommands
// shows another, and one without lists its positionals in order, such as "[OPTIONS] output_dir".
// Each form ends with a newline, which add_commands relies on to start .PP on its own line.
std::string synopsis(const CommandDoc& command) {
    std::string text = fmt::format(".B {}\n", roff(command_line_of(command)));
    if (command.path.empty()) return text + "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]...\n";
    if (!command.commands.empty()) return text + "\\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n";
    text += "[\\fIOPTIONS\\fR]";
    for (const OptionDoc& option : command.options)
        if (option.positional) text += " \\fI" + roff(option.names.front()) + "\\fR";
    return text + "\n";
}

// Goes depth first, so a command's options come before its subcommands. The command passed in is
// not printed itself, which is why man_page writes the root's options separately.
void add_commands(const CommandDoc& command, std::string& page) {
    for (const CommandDoc& sub : command.commands) {
        page += fmt::format(".SS \"{}\"\n{}.PP\n{}\n", roff(command_line_of(sub)), synopsis(sub), roff(sub.help));
        for (const OptionDoc& option : sub.options) page += option_entry(option);
        add_commands(sub, page);
    }
}

// The list is both the result and the record of what was seen: a variable named by several options
// is kept once, at its first place.
void add_environment(const CommandDoc& command, std::vector<std::string>& names) {
    for (const OptionDoc& option : command.options)
        if (!option.envname.empty() && std::find(names.begin(), names.end(), option.envname) == names.end())
            names.push_back(option.envname);
    for (const CommandDoc& sub : command.commands) add_environment(sub, names);
}

// Goes into the page without roff, so a minus sign or backslash added here must be written already
// escaped. It continues the bold program name as one sentence, hence the lower-case start.
const char* const kDescription =
    "keeps a complete local backup of one Evernote or Yinxiang account in one SQLite file, keeps it current by "
    "incremental sync and exports it as ENEX files, Markdown and HTML note files, and plain attachment files.";

std::string exit_statuses() {
    std::string text = ".SH EXIT STATUS\n";
    for (const app::ExitStatusDoc& doc : app::EXIT_STATUSES)
        text += fmt::format(".TP\n.B {}\n{}\n", doc.status, roff(doc.meaning));
    return text;
}

const char* const kTail =
    ".SH FILES\n"
    ".TP\n"
    ".I larkbox.db\n"
    "The backup database in the current folder, unless \\fB\\-\\-database\\fR names another.\n"
    ".TP\n"
    ".I /usr/share/larkbox/cacert.pem\n"
    "The trusted certificate authorities shipped with the program "
    "(\\fB\\-\\-use\\-system\\-ssl\\-ca\\fR uses the system's instead).\n"
    ".SH SEE ALSO\n"
    "The README in /usr/share/doc/larkbox, and \\fBlarkbox\\-desktop\\fR, the desktop window over the same "
    "operations.\n";

}  // namespace

std::string man_page(const CommandDoc& root) {
    std::string page =
        fmt::format(".TH {} 1 \"\" \"{} {}\" \"User Commands\"\n", "LARKBOX", PROGRAM_NAME, PROGRAM_VERSION);
    page += ".nh\n.ad l\n";  // options and paths read badly hyphenated or stretched
    page += fmt::format(".SH NAME\n{} \\- back up a note-service account and export it\n", PROGRAM_NAME);
    page += ".SH SYNOPSIS\n" + synopsis(root);
    page += fmt::format(".SH DESCRIPTION\n.B {}\n{}\n.PP\nOn the first run, to export notes:\n.PP\n.nf\n.RS\n"
                        "larkbox init\\-db\nlarkbox sync\nlarkbox export output_dir/\n.RE\n.fi\n",
                        PROGRAM_NAME, kDescription);
    page += ".SH OPTIONS\nThese come before the command.\n";
    for (const OptionDoc& option : root.options) page += option_entry(option);
    page += ".SH COMMANDS\n";
    add_commands(root, page);
    std::vector<std::string> environment;
    add_environment(root, environment);
    page += ".SH ENVIRONMENT\n";
    for (const std::string& name : environment)
        page += fmt::format(".TP\n.B {}\nThe value of the option that names it, when that option is not given; "
                            "unlike arguments, the environment is not visible to other users.\n",
                            roff(name));
    return page + exit_statuses() + kTail;
}

}  // namespace larkbox::cli
