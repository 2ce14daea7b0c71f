// Exports into one folder after every sync, as the README's cron line and the
// desktop's automatic export do: after notes are trashed, expunged, retitled
// and moved and a notebook changes stack on the service, an incremental run
// that replaces files leaves exactly what a clean export into a new folder
// holds, and the user's own files where they were.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/enex/note_index.h"
#include "export/pages/html_index_files.h"
#include "export/pages/html_word_record.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"
#include "support/fake_service.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ProcessOptions;
using test::ProcessResult;

json text_resource(const std::string& guid, const std::string& mime, const std::string& name, const std::string& text) {
    return {{"guid", guid}, {"mime", mime}, {"filename", name}, {"body_text", text}};
}

json account_note(const std::string& guid, const std::string& title, const std::string& notebook, int usn,
                  json resources = json::array(), bool active = true) {
    json note = {{"guid", guid},
                 {"title", title},
                 {"notebookGuid", notebook},
                 {"usn", usn},
                 {"active", active},
                 {"created", 1600000000000 + usn * 1000},
                 {"updated", 1600000000000 + usn * 1000},
                 {"content", "<en-note><div>" + title + "</div></en-note>"}};
    if (!resources.empty()) note["resources"] = std::move(resources);
    return note;
}

// Notebooks in and out of stacks, notes with images and attachments, one
// note already in the trash.
json account() {
    json notes = json::array();
    notes.push_back(
        account_note("n-roses", "Roses", "nb-garden", 10, {text_resource("r-rose", "image/png", "rose.png", "ROSE")}));
    notes.push_back(account_note("n-tulips", "Tulips", "nb-garden", 11));
    notes.push_back(account_note("n-compost", "Compost", "nb-garden", 12,
                                 {text_resource("r-guide", "application/pdf", "guide.pdf", "PDF")}));
    notes.push_back(account_note("n-shopping", "Shopping", "nb-inbox", 13));
    notes.push_back(account_note("n-old", "Old idea", "nb-inbox", 14,
                                 {text_resource("r-sketch", "image/png", "sketch.png", "SKETCH")}));
    notes.push_back(account_note("n-temp", "Temp", "nb-inbox", 15,
                                 {text_resource("r-temp", "application/pdf", "temp.pdf", "TEMP")}));
    notes.push_back(account_note("n-draft", "Draft", "nb-inbox", 16));
    notes.push_back(
        account_note("n-plan", "Plan", "nb-projects", 17, {text_resource("r-plan", "image/png", "plan.png", "PLAN")}));
    notes.push_back(account_note("n-budget", "Budget", "nb-projects", 18));
    notes.push_back(account_note("n-long-gone", "Long gone", "nb-inbox", 19, json::array(), false));
    return {{"user", {{"id", 31}, {"username", "mirror-user"}, {"name", "Mirror User"}, {"shard", "s1"}}},
            {"notebooks",
             {{{"guid", "nb-inbox"}, {"name", "Inbox"}, {"usn", 1}, {"default", true}},
              {{"guid", "nb-garden"}, {"name", "Garden"}, {"stack", "Home"}, {"usn", 2}},
              {{"guid", "nb-projects"}, {"name", "Projects"}, {"stack", "Work"}, {"usn", 3}}}},
            {"tags", json::array()},
            {"notes", notes}};
}

// Every file and folder below `root` with its bytes, state files aside.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".export-state-")) continue;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        tree[relative + (entry.is_directory() ? "/" : "")] =
            entry.is_directory() ? std::string() : test::read_file(entry.path());
    }
    return tree;
}

// Where two texts part, with a little of each, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at < 80 ? 0 : at - 80;
    return "'" + a.substr(from, 160) + "' against '" + b.substr(from, 160) + "'";
}

// The options of a mode, as a failure names it.
std::string label_of(const std::vector<std::string>& options) {
    std::string label;
    for (const auto& option : options) label += option + " ";
    return label;
}

class ExportMirror : public ::testing::Test {
protected:
    ExportMirror() { start({"--account", write_account(dir_.path()).string()}); }
    explicit ExportMirror(const std::vector<std::string>& service_args) { start(service_args); }

    void start(const std::vector<std::string>& service_args) {
        service_.emplace(service_args);
        options_.env = service_->env();
        run_ok({"init-db", "-d", database_.string(), "--token", service_->token()});
        run_ok({"sync", "-d", database_.string()});
    }

    static fs::path write_account(const fs::path& dir) {
        const fs::path path = dir / "account.json";
        std::ofstream(path) << account().dump();
        return path;
    }

    ProcessResult run_ok(const std::vector<std::string>& args) const {
        ProcessResult result = test::run_larkbox(args, options_);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }

    std::vector<std::string> export_args(const fs::path& folder, const std::vector<std::string>& options) const {
        std::vector<std::string> args = {"export", "-d", database_.string(), "--no-export-date"};
        args.insert(args.end(), formats_.begin(), formats_.end());
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder.string());
        return args;
    }

    ProcessResult export_into(const fs::path& folder, const std::vector<std::string>& options) const {
        return run_ok(export_args(folder, options));
    }

    // Starts the export and kills it (SIGKILL) once `ready` holds, or lets
    // it end when it ends first; at most a minute.
    void export_killed_when(const fs::path& folder, const std::vector<std::string>& options,
                            const std::function<bool()>& ready) const {
        std::vector<std::string> argv = {LARKBOX_BINARY};
        const std::vector<std::string> args = export_args(folder, options);
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            test::exec_child(argv, options_);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (ready() || std::chrono::steady_clock::now() > give_up) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // The ENEX folder and the two beside it.
    static std::vector<fs::path> roots_of(const fs::path& folder) {
        return {folder, folder.parent_path() / (folder.filename().string() + "_md"),
                folder.parent_path() / (folder.filename().string() + "_html")};
    }

    void expect_same_trees(const fs::path& incremental, const fs::path& clean, const std::string& label) const {
        const auto a = roots_of(incremental);
        const auto b = roots_of(clean);
        for (std::size_t i = 0; i < a.size(); ++i) expect_same_tree(a[i], b[i], label);
    }

    // With `more_allowed`, the incremental export may hold files the clean
    // one does not: an earlier run's, which only a run that replaces files
    // removes.
    static void expect_same_tree(const fs::path& incremental, const fs::path& clean, const std::string& label,
                                 bool more_allowed = false) {
        const auto left = tree_of(incremental);
        const auto right = tree_of(clean);
        EXPECT_FALSE(right.empty()) << label << " " << clean;
        for (const auto& [name, bytes] : left) {
            const auto it = right.find(name);
            if (it == right.end()) {
                if (!more_allowed) ADD_FAILURE() << label << ": only in the incremental export: " << incremental / name;
            } else if (bytes != it->second) {
                ADD_FAILURE() << label << ": differs from the clean export: " << incremental / name << " from "
                              << first_difference(bytes, it->second);
            }
        }
        for (const auto& [name, bytes] : right)
            if (!left.contains(name)) ADD_FAILURE() << label << ": only in the clean export: " << clean / name;
    }

    // ENEX files are written with the other formats unless a test says otherwise.
    std::vector<std::string> formats_ = {"--export-md", "--export-html", "--separate-attachments"};
    test::TempDir dir_;
    fs::path database_ = dir_ / "larkbox.db";
    std::optional<test::FakeService> service_;
    ProcessOptions options_;
};

TEST_F(ExportMirror, AnIncrementalRunThatReplacesFilesEqualsACleanExport) {
    const std::vector<std::vector<std::string>> modes = {
        {"--overwrite"},
        {"--overwrite", "--only-modified"},
        {"--overwrite", "--single-notes"},
        {"--overwrite", "--only-modified", "--single-notes", "--include-trash"},
        {"--overwrite", "--only-modified", "--include-trash", "--markdown-flavor", "gfm"},
    };
    const auto folder = [&](std::size_t i, const char* name) { return dir_ / ("mode" + std::to_string(i)) / name; };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        export_into(folder(i, "notes"), modes[i]);
        // Files of the user's own stay, even in a folder whose export files all go.
        std::ofstream(folder(i, "notes") / "mine.txt") << "mine";
        std::ofstream(folder(i, "notes_md") / "Notebooks" / "mine.md") << "mine";
        if (fs::is_directory(folder(i, "notes") / "Home"))
            std::ofstream(folder(i, "notes") / "Home" / "mine.txt") << "mine";
    }
    ASSERT_TRUE(fs::exists(folder(0, "notes") / "Home" / "Garden.enex"));

    service_->edit(json::array({
        {{"action", "trash"}, {"kind", "note"}, {"guid", "n-old"}},
        {{"action", "expunge"}, {"kind", "note"}, {"guid", "n-temp"}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-draft"}, {"set", {{"title", "Final"}}}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-plan"}, {"set", {{"notebookGuid", "nb-inbox"}}}},
        {{"action", "change"}, {"kind", "notebook"}, {"guid", "nb-garden"}, {"set", {{"stack", "Outdoors"}}}},
    }));
    run_ok({"sync", "-d", database_.string()});

    for (std::size_t i = 0; i < modes.size(); ++i) {
        std::string label;
        for (const auto& option : modes[i]) label += option + " ";
        const ProcessResult incremental = export_into(folder(i, "notes"), modes[i]);
        EXPECT_NE(incremental.err.find("no longer belong"), std::string::npos) << label << incremental.err;
        export_into(folder(i, "clean"), modes[i]);

        EXPECT_EQ(test::read_file(folder(i, "notes") / "mine.txt"), "mine") << label;
        EXPECT_EQ(test::read_file(folder(i, "notes_md") / "Notebooks" / "mine.md"), "mine") << label;
        fs::remove(folder(i, "notes") / "mine.txt");
        fs::remove(folder(i, "notes_md") / "Notebooks" / "mine.md");
        if (fs::exists(folder(i, "notes") / "Home" / "mine.txt")) {
            EXPECT_EQ(fs::directory_iterator(folder(i, "notes") / "Home")->path().filename(), "mine.txt") << label;
            fs::remove_all(folder(i, "notes") / "Home");
        }
        expect_same_trees(folder(i, "notes"), folder(i, "clean"), label);
    }
    // The index lists what is there and nothing else.
    const std::string index = test::read_file(folder(0, "notes_html") / "export-index.json");
    EXPECT_EQ(index.find("Temp"), std::string::npos);
    EXPECT_EQ(index.find("Draft"), std::string::npos);
    EXPECT_NE(index.find("Final"), std::string::npos);
}

// ENEX files alone: a changed notebook's file is written from the previous
// file's bytes for the notes that did not change, and still holds exactly
// what a clean export's does.
TEST_F(ExportMirror, AnIncrementalEnexRunWritesChangedNotebooksFromTheirPreviousFiles) {
    formats_.clear();
    const std::vector<std::vector<std::string>> modes = {
        {"--only-modified"},
        {"--overwrite", "--only-modified", "--include-trash"},
    };
    const auto folder = [&](std::size_t i, const char* name) { return dir_ / ("enex" + std::to_string(i)) / name; };
    for (std::size_t i = 0; i < modes.size(); ++i) export_into(folder(i, "notes"), modes[i]);

    service_->edit(json::array({
        {{"action", "trash"}, {"kind", "note"}, {"guid", "n-old"}},
        {{"action", "expunge"}, {"kind", "note"}, {"guid", "n-temp"}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-draft"}, {"set", {{"title", "Final"}}}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-plan"}, {"set", {{"notebookGuid", "nb-inbox"}}}},
        {{"action", "change"},
         {"kind", "note"},
         {"guid", "n-budget"},
         {"set", {{"content", "<en-note><div>Budget, revised</div></en-note>"}}}},
    }));
    run_ok({"sync", "-d", database_.string()});

    for (std::size_t i = 0; i < modes.size(); ++i) {
        std::string label;
        for (const auto& option : modes[i]) label += option + " ";
        std::vector<std::string> verbose = export_args(folder(i, "notes"), modes[i]);
        verbose.insert(verbose.begin(), "-v");
        const ProcessResult incremental = run_ok(verbose);
        // Inbox and Projects, and the trash where it is exported.
        std::size_t spliced = 0;
        for (std::size_t at = 0; (at = incremental.err.find("notes as the previous file held them", at)) !=
                                 std::string::npos;
             ++at)
            ++spliced;
        EXPECT_EQ(spliced, i == 0 ? 2U : 3U) << label << incremental.err;
        export_into(folder(i, "clean"), modes[i]);
        expect_same_tree(folder(i, "notes"), folder(i, "clean"), label);
    }
}

// The state files of the three roots, by path.
std::vector<fs::path> state_files(const std::vector<fs::path>& roots) {
    std::vector<fs::path> files;
    for (const fs::path& root : roots)
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".export-state-")) files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());
    return files;
}

// What identifies a file's bytes on disk: a file written again under a
// temporary name and renamed into place is another inode.
std::map<fs::path, std::pair<ino_t, std::string>> identities(const std::vector<fs::path>& files) {
    std::map<fs::path, std::pair<ino_t, std::string>> found;
    for (const fs::path& file : files) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        found[file] = {status.st_ino, test::read_file(file)};
    }
    return found;
}

int notes_written(const std::string& log, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(log, match, std::regex(label + " export completed: notes_written=(\\d+)"))) return -1;
    return std::stoi(match[1]);
}

// State files are the only-modified run's memory of what it wrote. One that
// is damaged (a disk filled up, someone edited it) or left by an older run
// (restored from a backup of the folder, a version that recorded less) gives
// at worst more files written again, never a file missing or out of date;
// and a run that has nothing to do leaves every one of them as it was.
TEST_F(ExportMirror, DamagedOrOlderStateFilesStillGiveTheExport) {
    const std::vector<std::vector<std::string>> modes = {
        {"--only-modified", "--single-notes"},
        {"--only-modified", "--overwrite", "--single-notes", "--include-trash"},
        {"--only-modified"},
    };
    int edit = 0;
    const auto edit_note = [&](const std::string& guid) {
        service_->edit(json::array({{{"action", "change"},
                                     {"kind", "note"},
                                     {"guid", guid},
                                     {"set", {{"content", "<en-note>edit " + std::to_string(++edit) + "</en-note>"}}}}}));
        run_ok({"sync", "-d", database_.string()});
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const std::string label = label_of(modes[i]);
        SCOPED_TRACE(label);
        const fs::path out = dir_ / ("mode" + std::to_string(i)) / "notes";
        const fs::path clean = out.parent_path() / "clean";
        export_into(out, modes[i]);
        const std::vector<fs::path> files = state_files(roots_of(out));
        ASSERT_EQ(files.size(), 8u);

        // Nothing changed: not one state file is written again.
        export_into(clean, modes[i]);
        const auto before = identities(files);
        const ProcessResult unchanged = export_into(out, modes[i]);
        EXPECT_EQ(notes_written(unchanged.err, "HTML"), 0) << unchanged.err;
        EXPECT_EQ(identities(files), before);
        expect_same_trees(out, clean, label + "after a run with nothing to do");

        // Each state file in turn cut off in the middle of an entry, or gone;
        // the others tell which files are the export's own.
        for (const fs::path& file : files)
            for (const bool cut : {true, false}) {
                const std::string text = test::read_file(file);
                if (cut)
                    std::ofstream(file, std::ios::trunc) << text.substr(0, text.size() / 2);
                else
                    fs::remove(file);
                export_into(out, modes[i]);
                const std::string what = (cut ? " after a damaged " : " after a removed ") + file.string();
                expect_same_trees(out, clean, label + what);
                EXPECT_TRUE(json::parse(test::read_file(file), nullptr, false).is_object()) << what;
                EXPECT_EQ(notes_written(export_into(out, modes[i]).err, "HTML"), 0) << what;
            }

        // The states of a run before two notes changed; the journal has moved
        // on. (The lists of files stay: a file they miss is not the export's.)
        std::map<fs::path, std::string> older;
        for (const fs::path& file : files)
            if (file.filename() != ".export-state-files.json") older[file] = test::read_file(file);
        edit_note("n-roses");
        export_into(out, modes[i]);
        edit_note("n-budget");
        for (const auto& [file, text] : older) std::ofstream(file, std::ios::trunc) << text;
        const ProcessResult after_older = export_into(out, modes[i]);
        EXPECT_EQ(notes_written(after_older.err, "HTML"), 2) << after_older.err;
        // A run that does not replace files leaves those of words no page
        // holds any more: only one that does equals a clean export.
        const bool mirrors = std::find(modes[i].begin(), modes[i].end(), "--overwrite") != modes[i].end();
        const fs::path clean_later = out.parent_path() / "clean-later";
        export_into(clean_later, modes[i]);
        if (mirrors) expect_same_trees(out, clean_later, label + "after older states");

        // The ENEX state of a version that recorded neither sources nor
        // journal positions: its files stay, and the next run is quick again.
        const fs::path enex_state = out / ".export-state-enex.json";
        json state = json::parse(test::read_file(enex_state));
        for (const char* map : {"single_notes", "notebooks"})
            for (auto& [key, entry] : state[map].items()) {
                entry.erase("source");
                entry.erase("journal");
            }
        state.erase("journal");
        std::ofstream(enex_state, std::ios::trunc) << state.dump(2);
        const ProcessResult after_version = export_into(out, modes[i]);
        EXPECT_NE(after_version.err.find("files_written=0,"), std::string::npos) << after_version.err;
        EXPECT_EQ(notes_written(after_version.err, "HTML"), 0) << after_version.err;
        if (mirrors) expect_same_trees(out, clean_later, label + "after an older version's state");
        if (HasFailure()) break;
    }
}

// The first regular file below `root` whose path `take` accepts.
fs::path first_file(const fs::path& root, const std::function<bool(const fs::path&)>& take) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && take(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files.empty() ? fs::path() : files.front();
}

// A note's Markdown file, page, image or attachment files removed by hand
// come back at the next only-modified run, though the note did not change.
TEST_F(ExportMirror, FilesRemovedByHandComeBackAtTheNextRun) {
    const std::vector<std::vector<std::string>> modes = {
        {"--only-modified"},
        {"--only-modified", "--single-notes"},
        {"--only-modified", "--overwrite", "--include-trash"},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const std::string label = label_of(modes[i]);
        SCOPED_TRACE(label);
        const fs::path out = dir_ / ("mode" + std::to_string(i)) / "notes";
        const fs::path clean = out.parent_path() / "clean";
        export_into(out, modes[i]);
        export_into(clean, modes[i]);
        const std::vector<fs::path> roots = roots_of(out);
        const fs::path& enex = roots[0];
        const fs::path& md = roots[1];
        const fs::path& html = roots[2];
        const auto in = [](const fs::path& path, const char* folder) {
            return std::find(path.begin(), path.end(), fs::path(folder)) != path.end();
        };
        const std::vector<fs::path> removed = {
            first_file(md, [](const fs::path& p) { return p.extension() == ".md"; }),
            first_file(html,
                       [&](const fs::path& p) {
                           return p.extension() == ".html" && p.filename() != "index.html" && !in(p, "index-data");
                       }),
            first_file(html, [&](const fs::path& p) { return in(p, "images"); }),
            first_file(html, [&](const fs::path& p) { return in(p, "attachments"); }),
        };
        for (const fs::path& file : removed) {
            ASSERT_FALSE(file.empty());
            fs::remove(file);
        }
        const fs::path attachments =
            first_file(enex / "NotebooksAttachments", [](const fs::path&) { return true; }).parent_path();
        ASSERT_FALSE(attachments.empty());
        fs::remove_all(attachments);

        export_into(out, modes[i]);
        for (const fs::path& file : removed) EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_TRUE(fs::is_directory(attachments)) << attachments;
        expect_same_trees(out, clean, label + "after files were removed by hand");
        if (HasFailure()) break;
    }
}

bool contains(const std::vector<std::string>& options, const std::string& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

int enex_files_written(const std::string& log) {
    std::smatch match;
    if (!std::regex_search(log, match, std::regex("ENEX export summary: files_written=(\\d+)"))) return -1;
    return std::stoi(match[1]);
}

// After a run that went through every note, an only-modified single-note
// run reads only the notes the journal names. Whatever came between (notes
// changed, retitled, trashed, expunged or moved, a notebook moved to another
// stack, names that now fold alike, a file removed by hand), it leaves what
// a clean export holds; where it cannot vouch for a change it goes through
// every note, and the run after that reads only what changed again.
TEST_F(ExportMirror, SingleNoteRunsAfterACompleteOneReadOnlyWhatChanged) {
    formats_.clear();
    const std::vector<std::vector<std::string>> modes = {
        {"--only-modified", "--single-notes"},
        {"--only-modified", "--single-notes", "--overwrite", "--include-trash"},
    };
    const auto content = [](const std::string& guid, const std::string& text) {
        return json{{"action", "change"},
                    {"kind", "note"},
                    {"guid", guid},
                    {"set", {{"content", "<en-note><div>" + text + "</div></en-note>"}}}};
    };
    struct Round {
        const char* what;
        json edits;
        // A file of the kept folder removed by hand, relative to it.
        const char* removed = nullptr;
        bool changes_only = true;
        // Files the run writes, when the round says (-1: as it comes).
        int written = -1;
    };
    const std::vector<Round> rounds = {
        {"two notes changed", json::array({content("n-budget", "Budget v2"), content("n-shopping", "Milk")}), nullptr,
         true, 2},
        {"nothing changed", json::array(), nullptr, true, 0},
        {"a file removed by hand", json::array(), "Inbox/Shopping.enex", false, 1},
        {"a note changed again after that", json::array({content("n-shopping", "Milk, eggs")}), nullptr, true, 1},
        {"a note retitled", json::array({{{"action", "change"}, {"kind", "note"}, {"guid", "n-draft"},
                                          {"set", {{"title", "Final"}}}}}),
         nullptr, false, 1},
        {"notes trashed, expunged and moved, a stack changed",
         json::array({{{"action", "trash"}, {"kind", "note"}, {"guid", "n-old"}},
                      {{"action", "expunge"}, {"kind", "note"}, {"guid", "n-temp"}},
                      {{"action", "change"}, {"kind", "note"}, {"guid", "n-plan"}, {"set", {{"notebookGuid", "nb-inbox"}}}},
                      {{"action", "change"}, {"kind", "notebook"}, {"guid", "nb-garden"}, {"set", {{"stack", "Outdoors"}}}}}),
         nullptr, false},
        {"a title that folds like another's",
         json::array({{{"action", "change"}, {"kind", "note"}, {"guid", "n-roses"}, {"set", {{"title", "TULIPS"}}}}}),
         nullptr, false},
        {"both notes of names that fold alike changed",
         json::array({content("n-roses", "Roses v2"), content("n-tulips", "Tulips v2")}), nullptr, false, 2},
        // Exported in one mode, a note outside the export in the other.
        {"a trashed note changed", json::array({content("n-long-gone", "Gone v2")}), nullptr, true},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const fs::path out = dir_ / ("mode" + std::to_string(i)) / "notes";
        export_into(out, modes[i]);
    }
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        const Round& round = rounds[r];
        if (!round.edits.empty()) {
            service_->edit(round.edits);
            run_ok({"sync", "-d", database_.string()});
        }
        for (std::size_t i = 0; i < modes.size(); ++i) {
            const std::string label = label_of(modes[i]) + "after " + round.what;
            SCOPED_TRACE(label);
            const fs::path out = dir_ / ("mode" + std::to_string(i)) / "notes";
            if (round.removed) {
                ASSERT_TRUE(fs::remove(out / round.removed)) << round.removed;
            }
            std::vector<std::string> verbose = export_args(out, modes[i]);
            verbose.insert(verbose.begin(), "-v");
            const ProcessResult incremental = run_ok(verbose);
            const bool changes_only = incremental.err.find("changed since the last complete run") != std::string::npos;
            EXPECT_EQ(changes_only, round.changes_only) << incremental.err;
            if (round.written >= 0) {
                EXPECT_EQ(enex_files_written(incremental.err), round.written) << incremental.err;
            }
            const fs::path clean = out.parent_path() / ("clean" + std::to_string(r));
            export_into(clean, modes[i]);
            expect_same_tree(out, clean, label, !contains(modes[i], "--overwrite"));
        }
        if (HasFailure()) break;
    }
}

// The index page and its data files.
std::map<std::string, std::string> index_files(const fs::path& html_root) {
    std::map<std::string, std::string> files{{"index.html", test::read_file(html_root / "index.html")}};
    for (const auto& entry : fs::directory_iterator(html_root / INDEX_DATA_FOLDER))
        files[entry.path().filename().string()] = test::read_file(entry.path());
    return files;
}

TEST_F(ExportMirror, TheIndexOfAnOnlyModifiedRunEqualsOneMadeFromEveryPage) {
    const std::vector<std::string> mode = {"--overwrite", "--only-modified"};
    const fs::path out = dir_ / "kept" / "notes";
    const fs::path html = dir_ / "kept" / "notes_html";
    const fs::path record = html / WORD_RECORD_FILE;
    const auto edit_content = [&](const std::string& guid, const std::string& text) {
        service_->edit(json::array({{{"action", "change"},
                                     {"kind", "note"},
                                     {"guid", guid},
                                     {"set", {{"content", "<en-note><div>" + text + "</div></en-note>"}}}}}));
        run_ok({"sync", "-d", database_.string()});
    };
    export_into(out, mode);
    // Pages settle before their stamps are trusted: the run after a change
    // records them, the later ones take their words from the record.
    std::this_thread::sleep_for(PAGE_SETTLING_TIME + std::chrono::milliseconds(200));
    edit_content("n-compost", "Compost, turned");
    export_into(out, mode);
    const std::string settled_record = test::read_file(record);

    json added = account_note("n-added", "Added", "nb-garden", 30);
    added["content"] = "<en-note><div>Compost and roses, added later</div></en-note>";
    service_->edit(json::array({
        {{"action", "change"},
         {"kind", "note"},
         {"guid", "n-roses"},
         {"set", {{"content", "<en-note><div>Roses, pruned in March</div></en-note>"}}}},
        {{"action", "add"}, {"kind", "note"}, {"note", added}},
        {{"action", "expunge"}, {"kind", "note"}, {"guid", "n-temp"}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-draft"}, {"set", {{"title", "Final"}}}},
        {{"action", "change"}, {"kind", "note"}, {"guid", "n-plan"}, {"set", {{"notebookGuid", "nb-inbox"}}}},
    }));
    run_ok({"sync", "-d", database_.string()});
    export_into(out, mode);
    export_into(dir_ / "clean" / "notes", mode);
    EXPECT_EQ(index_files(html), index_files(dir_ / "clean" / "notes_html"));

    // By hand: a page changed in place and one deleted. The index follows
    // the pages; the same pages read afresh give the same files.
    std::this_thread::sleep_for(PAGE_SETTLING_TIME + std::chrono::milliseconds(200));
    std::ofstream(html / "Notebooks" / "Work" / "Projects" / "Budget.html", std::ios::app) << "<p>Tampered text</p>";
    fs::remove(html / "Notebooks" / "Home" / "Garden" / "Tulips.html");
    export_into(out, mode);
    const auto incremental = index_files(html);
    fs::remove(record);
    export_into(out, mode);
    EXPECT_EQ(incremental, index_files(html));
    bool tampered = false;
    for (const auto& [name, bytes] : incremental) tampered = tampered || bytes.find("\"tampered\"") != bytes.npos;
    EXPECT_TRUE(tampered);

    // A run stopped after its word parts, before its record: the record of
    // an earlier run names other parts, and is not used.
    std::ofstream(record, std::ios::binary | std::ios::trunc) << settled_record;
    edit_content("n-shopping", "Eggs and flour");
    export_into(out, mode);
    const auto after_stop = index_files(html);
    fs::remove(record);
    export_into(out, mode);
    EXPECT_EQ(after_stop, index_files(html));
}

// A generated account large enough for an export to be stopped half way.
class KilledExport : public ExportMirror {
protected:
    KilledExport() : ExportMirror({"--generate-notes", "300", "--seed", "5", "--resource-percent", "4"}) {}
};

std::size_t files_below(const fs::path& root) {
    std::error_code error;
    std::size_t count = 0;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
}

int html_notes_written(const std::string& log) {
    std::smatch match;
    if (!std::regex_search(log, match, std::regex("HTML export completed: notes_written=(\\d+)"))) return -1;
    return std::stoi(match[1]);
}

TEST_F(KilledExport, ARunKilledAnywhereAndRunAgainEqualsACleanExport) {
    const std::vector<std::vector<std::string>> modes = {
        {"--overwrite"},
        {"--overwrite", "--only-modified", "--single-notes", "--include-trash"},
        {"--overwrite", "--only-modified"},
        {"--only-modified"},
        {"--overwrite", "--single-notes"},
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        std::string label;
        for (const auto& option : modes[i]) label += option + " ";
        const fs::path out = dir_ / ("mode" + std::to_string(i)) / "notes";
        const fs::path html = out.parent_path() / "notes_html";
        // Stopped at a different point in each mode: early, mid-way, late.
        const std::size_t stop_at = 30 + 120 * (i % 3);
        export_killed_when(out, modes[i], [&] { return files_below(html) >= stop_at; });
        export_into(out, modes[i]);
        export_into(out.parent_path() / "clean", modes[i]);
        expect_same_trees(out, out.parent_path() / "clean", label);
        if (HasFailure()) break;
    }

    // A first only-modified run saves its states along the way, not only at
    // the end: stopped after that, the next run redoes only what came later.
    const fs::path out = dir_ / "first" / "notes";
    const fs::path state = out.parent_path() / "notes_html" / ".export-state-content.json";
    export_killed_when(out, {"--overwrite", "--only-modified"}, [&] { return fs::exists(state); });
    ASSERT_TRUE(fs::exists(state));
    const ProcessResult again = export_into(out, {"--overwrite", "--only-modified"});
    const int written = html_notes_written(again.err);
    EXPECT_GE(written, 0) << again.err;
    EXPECT_LT(written, 250) << again.err;
    export_into(out.parent_path() / "clean", {"--overwrite", "--only-modified"});
    expect_same_trees(out, out.parent_path() / "clean", "first only-modified run");
}

// The last write time of every file below `root`.
std::map<std::string, fs::file_time_type> write_times(const fs::path& root) {
    std::map<std::string, fs::file_time_type> times;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) times[it->path().string()] = it->last_write_time(error);
    return times;
}

// Whether a file below `root` whose name passes `chosen` is new or was written since `before`.
bool written_since(const fs::path& root, const std::map<std::string, fs::file_time_type>& before,
                   const std::function<bool(const std::string&)>& chosen) {
    for (const auto& [path, time] : write_times(root)) {
        if (!chosen(fs::path(path).filename().string())) continue;
        const auto it = before.find(path);
        if (it == before.end() || it->second != time) return true;
    }
    return false;
}

// Notes changed in the database as a sync stores them: every seventh note
// of every notebook.
void change_every_seventh_note(const fs::path& database, int round) {
    storage::SqliteStorage storage(database);
    const storage::NoteStorage notes = storage.notes();
    for (const evernote::edam::Notebook& notebook : storage.notebooks().iter_notebooks()) {
        const std::vector<std::string> guids = notes.note_guids(notebook.guid);
        for (std::size_t i = static_cast<std::size_t>(round); i < guids.size(); i += 7) {
            const auto row = notes.find_note_row(guids[i]);
            if (!row) continue;
            evernote::edam::Note note = notes.decode_note_row(*row).value();
            note.__set_content("<en-note><div>changed in round " + std::to_string(round) + "</div></en-note>");
            note.__set_updated(note.updated + 1000);
            notes.add_note(note);
        }
    }
}

// Stopped while changed notebooks are written from their previous files (a
// file staged, a notebook file or an index file just replaced), the next
// run still leaves what a clean export holds.
TEST_F(KilledExport, AnEnexRunKilledWhileWritingFromPreviousFilesAndRunAgainEqualsACleanExport) {
    formats_.clear();
    const std::vector<std::string> mode = {"--overwrite", "--only-modified", "--include-trash"};
    const fs::path out = dir_ / "enex" / "notes";
    export_into(out, mode);
    const std::vector<std::function<bool(const std::string&)>> kill_points = {
        [](const std::string& name) { return name.starts_with(".larkbox-"); },
        [](const std::string& name) { return name.ends_with(".enex"); },
        [](const std::string& name) { return is_note_index_file_name(name); },
    };
    for (std::size_t round = 0; round < kill_points.size(); ++round) {
        change_every_seventh_note(database_, static_cast<int>(round));
        const auto before = write_times(out);
        export_killed_when(out, mode, [&] { return written_since(out, before, kill_points[round]); });
        export_into(out, mode);
        const fs::path clean = dir_ / "enex" / ("clean" + std::to_string(round));
        export_into(clean, mode);
        expect_same_tree(out, clean, "round " + std::to_string(round));
        if (HasFailure()) break;
    }
    // Run once more without a stop: the files are written from their previous bytes.
    change_every_seventh_note(database_, 3);
    std::vector<std::string> verbose = export_args(out, mode);
    verbose.insert(verbose.begin(), "-v");
    const ProcessResult spliced = run_ok(verbose);
    EXPECT_NE(spliced.err.find("notes as the previous file held them"), std::string::npos) << spliced.err;
    export_into(dir_ / "enex" / "clean", mode);
    expect_same_tree(out, dir_ / "enex" / "clean", "after the stops");
}

}  // namespace
}  // namespace larkbox::exports
