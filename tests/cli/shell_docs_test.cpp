// The completion scripts and the manual page against the command table the
// parser uses: every command and option of the table, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "cli/command_docs.h"
#include "cli/command_tree.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::set<std::string>;

// Each command of the table by its path ("manage list"), read straight from
// CLI11 rather than through the documentation model.
struct TableCommand {
    // Subcommand names from the root down, joined by single spaces. The root has the empty path,
    // and the tests tell it apart by that.
    std::string path;
    // Spelled with their dashes, short and long names as separate entries. A positional has
    // neither kind of name, so it leaves nothing here.
    Words options;
    Words commands;
};

// Appends the entry for app itself, then recurses into its named subcommands, so a parent comes
// before its children in out.
void collect(const CLI::App& app, const std::string& path, std::vector<TableCommand>& out) {
    TableCommand command{path, {}, {}};
    const auto add_options = [&command](const CLI::App& owner) {
        for (const CLI::Option* option : owner.get_options()) {
            for (const std::string& name : option->get_snames()) command.options.insert("-" + name);
            for (const std::string& name : option->get_lnames()) command.options.insert("--" + name);
        }
    };
    add_options(app);
    // CLI11 keeps option groups as subcommands without a name. Their options are typed at the
    // command that owns the group, so they are counted as its own. The filter that accepts
    // everything is needed because get_subcommands() without one returns just those met in a
    // parse, and nothing is parsed here.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->get_name().empty()) add_options(*sub);
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!sub->get_name().empty()) command.commands.insert(sub->get_name());
    out.push_back(command);
    // A child of the root takes its bare name, so no path starts with a blank: "" gives "manage",
    // and "manage" gives "manage list".
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (!sub->get_name().empty()) collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
}

class ShellDocs : public ::testing::Test {
protected:
    // The order of these members matters: the tree is built on operations, and docs and table are
    // both read from tree.root while the fixture is being constructed.
    Operations operations;
    CommandTree tree{operations};
    CommandDoc docs = describe_commands(tree.root);
    // Gathered apart from docs, so that an option lost by describe_commands shows up as a
    // difference instead of being missing on both sides.
    std::vector<TableCommand> table = [this] {
        std::vector<TableCommand> commands;
        collect(tree.root, "", commands);
        return commands;
    }();
    test::TempDir dir;

    fs::path write(const std::string& name, const std::string& text) const {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before a shell or groff is pointed at it.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

// The program's path on PATH; the name itself when it is not there (it then
// fails to start, with status 127).
std::string on_path(const std::string& name) {
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && fs::exists(fs::path(folder) / name)) return (fs::path(folder) / name).string();
    return name;
}

// The result is a set, so order and repeats do not count. Blank lines are dropped because printf
// prints one for an empty COMPREPLY, and that has to read as "nothing offered".
Words lines_of(const std::string& text) {
    Words words;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) words.insert(line);
    return words;
}

// What bash offers for the last word of `typed` ("larkbox sync --").
Words bash_offers(const fs::path& script, const std::vector<std::string>& typed, const fs::path& cwd) {
    std::string words;
    // The quotes keep an empty last word as an element of COMP_WORDS, which stands for a cursor
    // after a blank. A word must not hold a single quote itself.
    for (const std::string& word : typed) words += " '" + word + "'";
    // Sets by hand what bash sets when Tab is pressed, then calls the completion function
    // directly. COMP_CWORD is the index of the last word, so {"larkbox", "sync", "--"} gives 2;
    // typed must therefore not be empty.
    const std::string program = "source '" + script.string() + "'\nCOMP_WORDS=(" + words +
                                ")\nCOMP_CWORD=" + std::to_string(typed.size() - 1) +
                                "\n_larkbox\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    test::ProcessOptions options;
    // File and folder names are completed relative to this folder, so the offers depend on what
    // the test put there.
    options.cwd = cwd;
    options.timeout = std::chrono::seconds(30);
    const test::ProcessResult r = test::run_process({on_path("bash"), "--norc", "-c", program}, options);
    // EXPECT and not ASSERT, since GoogleTest allows ASSERT only in functions that return void.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return lines_of(r.out);
}

// Puts the program name before the words of a table path: "manage list" gives larkbox, manage,
// list, and the root's empty path gives larkbox alone.
std::vector<std::string> words_of(const std::string& path) {
    std::vector<std::string> words{"larkbox"};
    std::istringstream in(path);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST_F(ShellDocs, BashOffersEveryCommandAndOptionOfTheTable) {
    const fs::path script = write("larkbox.bash", bash_completion(docs));
    // A table that came out empty would let the loop below pass without checking a thing.
    ASSERT_GE(table.size(), 9u);  // the root, five commands, the three of manage
    for (const TableCommand& command : table) {
        SCOPED_TRACE("command: '" + command.path + "'");
        std::vector<std::string> typed = words_of(command.path);
        typed.push_back("-");
        Words expected_options;
        for (const std::string& name : command.options)
            if (name.starts_with("-")) expected_options.insert(name);
        // A lone dash is the start of short and long names alike, so one query brings back all
        // options. Comparing whole sets also catches an offer the table does not have.
        EXPECT_EQ(bash_offers(script, typed, dir.path()), expected_options);
        // The empty word in place of the dash asks for subcommands. Commands without any are left
        // out of this check.
        typed.back() = "";
        if (!command.commands.empty()) {
            EXPECT_EQ(bash_offers(script, typed, dir.path()), command.commands);
        }
    }
}

TEST_F(ShellDocs, BashCompletesValuesByTheirKind) {
    const fs::path script = write("larkbox.bash", bash_completion(docs));
    // A folder and a file that share the start "back" show whether a place completes files and
    // folders or folders only.
    fs::create_directories(dir / "backups");
    std::ofstream(dir / "backup.db") << "";
    struct Case {
        std::vector<std::string> typed;
        Words offered;
    };
    // The last word of each case is the one being completed; the words before it decide which kind
    // of value is due. With "ch" typed, "evernote" drops out and the two names starting with
    // "china" stay.
    const Case cases[] = {
        {{"larkbox", "manage", "ping", "--backend", ""}, {"evernote", "china", "china:sandbox"}},
        {{"larkbox", "init-db", "--backend", "ch"}, {"china", "china:sandbox"}},
        {{"larkbox", "sync", "-d", "back"}, {"backup.db", "backups"}},
        {{"larkbox", "export", "back"}, {"backups"}},               // the output folder: folders only
        {{"larkbox", "export", "--tag", "sy"}, {}},                 // a tag is free text, not a command
        {{"larkbox", "--log", "backup.db", "-v", "sy"}, {"sync"}},  // root options and their values are passed over
        {{"larkbox", "manage", "li"}, {"list"}},
        {{"larkbox", "sync", "--include-tasks", "--tok"}, {"--token"}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& word : c.typed) shown += word + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(bash_offers(script, c.typed, dir.path()), c.offered);
    }
}

// Runs each command's function with _arguments and _describe replaced by
// printers, so the entries it would hand zsh can be read back.
std::string zsh_entries(const fs::path& script, const std::string& function) {
    const std::string program =
        "_arguments() { print -rl -- \"$@\"; state=command }\n_describe() { print -rl -- \"${(@P)4}\" }\n"
        "source '" +
        script.string() + "' >/dev/null\nstate=command\n" + function + "\n";
    const test::ProcessResult r = test::run_process({on_path("zsh"), "-f", "-c", program});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Builds the function name from the path, with dashes turned to underscores: "init-db" gives
// _larkbox_init_db, and the root's empty path gives _larkbox.
std::string zsh_function_of(const std::string& path) {
    std::string name = "_larkbox";
    for (const std::string& word : words_of(path)) {
        if (word == "larkbox") continue;
        name += "_" + word;
    }
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

TEST_F(ShellDocs, ZshEntriesNameEveryOptionOfTheTable) {
    // on_path falls back to the bare name when zsh is absent, the start then fails, and the status
    // other than 0 leads to the skip.
    if (test::run_process({on_path("zsh"), "-f", "-c", "true"}).exit_code != 0) GTEST_SKIP() << "zsh is not installed";
    const fs::path script = write("_larkbox", zsh_completion(docs));
    // With -n zsh parses the script without running it, so a syntax error is reported here and not
    // as missing entries below.
    EXPECT_EQ(test::run_process({on_path("zsh"), "-f", "-n", script.string()}).exit_code, 0);
    for (const TableCommand& command : table) {
        SCOPED_TRACE("command: '" + command.path + "'");
        const std::string entries = zsh_entries(script, zsh_function_of(command.path));
        for (const std::string& name : command.options) {
            // Either alone ("'--force[...]'") or in a brace pair ("{-d,--database}").
            const bool found = entries.find(name + "[") != std::string::npos ||
                               entries.find(name + ",") != std::string::npos ||
                               entries.find(name + "}") != std::string::npos;
            EXPECT_TRUE(found) << name << " missing from\n" << entries;
        }
        // The line break before and the colon after pin the whole name, so a mention inside a
        // description or a longer command name does not count.
        for (const std::string& sub : command.commands)
            EXPECT_NE(entries.find("\n" + sub + ":"), std::string::npos) << sub << " missing from\n" << entries;
    }
}

// The man(7) source of one option name: minus signs escaped.
std::string roff_name(const std::string& name) {
    std::string out;
    for (const char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

TEST_F(ShellDocs, ManPageHasASectionForEachCommandWithItsOptions) {
    const std::string page = man_page(docs);
    for (const TableCommand& command : table) {
        SCOPED_TRACE("command: '" + command.path + "'");
        std::size_t begin = 0;
        if (!command.path.empty()) {
            begin = page.find(".SS \"" + roff_name("larkbox " + command.path) + "\"\n");
            // Must stop the test here: substr below throws when begin is npos.
            ASSERT_NE(begin, std::string::npos);
        }
        // Searching from begin + 1 steps over the section's own heading. For the last command
        // nothing is found, and end - begin is then still so large that substr runs to the end of
        // the page.
        std::size_t end = page.find(".SS ", begin + 1);
        // The root has no .SS heading; its options are looked for in everything before the
        // COMMANDS section.
        if (command.path.empty()) end = page.find(".SH COMMANDS");
        const std::string section = page.substr(begin, end - begin);
        for (const std::string& name : command.options)
            EXPECT_NE(section.find("\\fB" + roff_name(name) + "\\fR"), std::string::npos) << name;
    }
    // groff reads it without a warning.
    const fs::path source = write("larkbox.1", page);
    // -ww turns on all warnings and -z drops the formatted page, so what is left to look at is the
    // exit code and the error output.
    const test::ProcessResult r = test::run_process({on_path("groff"), "-man", "-ww", "-z", source.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

// The files the build wrote (and install puts in place) are these texts.
TEST_F(ShellDocs, BuiltFilesAreWrittenFromTheTable) {
    // Whole texts are compared, so a change to the table or to a generator fails here until the
    // files are written again.
    EXPECT_EQ(test::read_file(LARKBOX_BASH_COMPLETION), bash_completion(docs));
    EXPECT_EQ(test::read_file(LARKBOX_ZSH_COMPLETION), zsh_completion(docs));
    EXPECT_EQ(test::read_file(LARKBOX_MAN_PAGE), man_page(docs));
}

}  // namespace
}  // namespace larkbox::cli
