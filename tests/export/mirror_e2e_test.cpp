// Exports into one folder after every sync, as the README's cron line and the
// desktop's automatic export do: after notes are trashed, expunged, retitled
// and moved and a notebook changes stack on the service, an incremental run
// that replaces files leaves exactly what a clean export into a new folder
// holds, and the user's own files where they were.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
        std::vector<std::string> args = {"export",
                                         "-d",
                                         database_.string(),
                                         "--no-export-date",
                                         "--export-md",
                                         "--export-html",
                                         "--separate-attachments"};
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
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto left = tree_of(a[i]);
            const auto right = tree_of(b[i]);
            EXPECT_FALSE(right.empty()) << label << " " << b[i];
            for (const auto& [name, bytes] : left) {
                const auto it = right.find(name);
                if (it == right.end())
                    ADD_FAILURE() << label << ": only in the incremental export: " << a[i] / name;
                else if (bytes != it->second)
                    ADD_FAILURE() << label << ": differs from the clean export: " << a[i] / name << " from "
                                  << first_difference(bytes, it->second);
            }
            for (const auto& [name, bytes] : right)
                if (!left.contains(name)) ADD_FAILURE() << label << ": only in the clean export: " << b[i] / name;
        }
    }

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

}  // namespace
}  // namespace larkbox::exports
