// The stand-in's generated account holds notes that link each other in every
// form the service writes, across notebooks, into a linked notebook and to a
// note that is gone. Synced and exported by the larkbox binary, every link
// to an exported note leads to that note's file in each format: Markdown
// links and wiki links name existing files, and in headless Chromium every
// rewritten link of every page opens its note's page.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/percent_decoding.h"
#include "support/fake_service.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 60 notes give the fewest links the account holds: one in each form, two
// more, the last to the note that is gone.
constexpr const char* LINKS_LINE = "Links between notes: 8 rewritten, 1 to notes outside this export";

std::vector<fs::path> files_with_suffix(const fs::path& root, const std::string& suffix) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) files.push_back(entry.path());
    return files;
}

// Every relative link of every Markdown file below `root` names an existing
// file; returns how many name Markdown files, that is other notes.
int check_relative_markdown_links(const fs::path& root) {
    static const std::regex destination(R"(\]\(([^)\s]+)\))");
    int to_notes = 0;
    for (const fs::path& file : files_with_suffix(root / "Notebooks", ".md")) {
        const std::string text = test::read_file(file);
        for (std::sregex_iterator it(text.begin(), text.end(), destination), end; it != end; ++it) {
            const std::string link = (*it)[1];
            if (link.find(':') != std::string::npos) continue;  // an address, not a file
            const fs::path target = file.parent_path() / percent_decode_lenient(link);
            EXPECT_TRUE(fs::is_regular_file(target)) << link << " in " << file;
            if (link.ends_with(".md")) ++to_notes;
        }
    }
    return to_notes;
}

// Every wiki link names exactly one Markdown file: by its name, or by its
// path from the root when names repeat.
int check_wiki_links(const fs::path& root) {
    std::multimap<std::string, fs::path> by_name;
    std::set<std::string> by_path;
    for (const fs::path& file : files_with_suffix(root / "Notebooks", ".md")) {
        by_name.emplace(file.stem().string(), file);
        by_path.insert(fs::relative(file, root).replace_extension().generic_string());
    }
    static const std::regex wiki(R"(\[\[([^\]|]+)(\|[^\]]*)?\]\])");
    int links = 0;
    for (const fs::path& file : files_with_suffix(root / "Notebooks", ".md")) {
        const std::string text = test::read_file(file);
        for (std::sregex_iterator it(text.begin(), text.end(), wiki), end; it != end; ++it) {
            const std::string target = (*it)[1];
            const bool found = target.find('/') == std::string::npos ? by_name.count(target) == 1
                                                                       : by_path.contains(target);
            EXPECT_TRUE(found) << target << " in " << file;
            ++links;
        }
    }
    return links;
}

// The addresses the generated account's notes link to.
std::vector<std::string> note_addresses(const json& account) {
    static const std::regex address(R"((?:href="|See also )([^"<]+))");
    std::vector<std::string> addresses;
    for (const json& note : account["notes"]) {
        const std::string content = note.value("content", "");
        for (std::sregex_iterator it(content.begin(), content.end(), address), end; it != end; ++it) {
            const std::string url = (*it)[1];
            if (url.find("example.com") == std::string::npos) addresses.push_back(url);
        }
    }
    return addresses;
}

class NoteLinksExport : public ::testing::Test {
protected:
    NoteLinksExport()
        : service_({"--generate-notes", "60", "--seed", "3", "--resource-percent", "0", "--dump-account",
                    (dir_ / "account.json").string()}) {
        options_.env = service_.env();
        run_ok({"init-db", "-d", database_.string(), "--token", service_.token()});
        run_ok({"sync", "-d", database_.string(), "--include-tasks"});
        std::ifstream in(dir_ / "account.json");
        account_ = json::parse(in);
    }

    test::ProcessResult run_ok(std::vector<std::string> args) const {
        test::ProcessResult result = test::run_larkbox(args, options_);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return result;
    }

    test::ProcessResult export_to(const fs::path& folder, std::vector<std::string> options) const {
        std::vector<std::string> args = {"export", "-d", database_.string(), "--include-trash", "--no-export-date"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(folder.string());
        return run_ok(args);
    }

    test::TempDir dir_;
    test::FakeService service_;
    test::ProcessOptions options_;
    fs::path database_ = dir_ / "larkbox.db";
    json account_;
};

TEST_F(NoteLinksExport, EveryLinkLeadsToItsNotesFileInEveryFormat) {
    const fs::path out = dir_ / "backup";
    const auto plain = export_to(out, {"--export-md", "--export-html"});
    EXPECT_NE(plain.err.find(LINKS_LINE), std::string::npos) << plain.err;

    // ENEX keeps the links as the service wrote them.
    std::string enex;
    for (const fs::path& file : files_with_suffix(out, ".enex")) enex += test::read_file(file);
    const std::vector<std::string> addresses = note_addresses(account_);
    EXPECT_EQ(addresses.size(), 9u);
    for (const std::string& address : addresses) EXPECT_NE(enex.find(address), std::string::npos) << address;

    EXPECT_EQ(check_relative_markdown_links(dir_ / "backup_md"), 8);
    const auto gfm = export_to(dir_ / "gfm", {"--export-md", "--markdown-flavor", "gfm"});
    EXPECT_NE(gfm.err.find(LINKS_LINE), std::string::npos) << gfm.err;
    EXPECT_EQ(check_relative_markdown_links(dir_ / "gfm_md"), 8);
    for (const char* flavor : {"plain", "gfm"}) {
        const fs::path wiki = dir_ / (std::string("wiki-") + flavor);
        export_to(wiki, {"--export-md", "--markdown-flavor", flavor, "--markdown-links", "wiki"});
        EXPECT_EQ(check_wiki_links(wiki.string() + "_md"), 8) << flavor;
    }

    // With -v the link that stays is named with its note.
    const auto verbose = run_ok({"-v", "export", "-d", database_.string(), "--export-html", (dir_ / "v").string()});
    EXPECT_NE(verbose.err.find("Link to a note outside this export stays as it is: "), std::string::npos)
        << verbose.err;

    test::ProcessOptions browser;
    browser.env["PLAYWRIGHT_DIR"] = std::string(LARKBOX_PLAYWRIGHT_DIR);
    browser.timeout = std::chrono::seconds(90);
    const auto followed = test::run_process(
        {NODE_EXECUTABLE, LARKBOX_NOTE_LINKS_CHECK, (dir_ / "backup_html").string()}, browser);
    // 77: no playwright-core or Chromium on this machine; the check says why.
    if (followed.exit_code == 77) GTEST_SKIP() << followed.out;
    EXPECT_EQ(followed.exit_code, 0) << followed.out << followed.err;
    EXPECT_EQ(followed.out, "ok: followed 8 links\n");
}

TEST_F(NoteLinksExport, TasksAndRemindersReachMarkdownAndPages) {
    const fs::path out = dir_ / "backup";
    export_to(out, {"--export-md", "--export-html", "--markdown-flavor", "gfm"});
    std::string markdown;
    for (const fs::path& file : files_with_suffix(dir_ / "backup_md/Notebooks", ".md"))
        markdown += test::read_file(file);
    std::string pages;
    for (const fs::path& file : files_with_suffix(dir_ / "backup_html/Notebooks", ".html"))
        pages += test::read_file(file);

    // Every task the service holds is an item of its note's Tasks section,
    // in its state, in both formats.
    const json held = service_.tasks();
    ASSERT_FALSE(held["tasks"].empty());
    for (const auto& [id, task] : held["tasks"].items()) {
        const std::string label = task["label"];
        const bool done = task.value("status", "") == "completed";
        EXPECT_NE(markdown.find(std::string(done ? "- [x] " : "- [ ] ") + label), std::string::npos) << label;
        EXPECT_NE(pages.find(std::string(done ? "disabled checked />" : "disabled />") + label), std::string::npos)
            << label;
    }
    // The notes' own reminders: in the front matter and on the page.
    std::size_t reminders = 0;
    for (const json& note : account_["notes"]) reminders += note.contains("reminderTime");
    ASSERT_GT(reminders, 0u);
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(markdown, "\nreminder_time: "), reminders);
    EXPECT_EQ(count(pages, "<div class=\"note-reminder\">Reminder: "), reminders);
}

TEST_F(NoteLinksExport, ANoteIsRewrittenWhenTheNoteItLinksIsRenamed) {
    const fs::path out = dir_ / "backup";
    const std::vector<std::string> in_place = {"--export-md", "--export-html", "--overwrite", "--only-modified"};
    export_to(out, in_place);

    // A linked note of the account's own notebooks gets a new title on the
    // service; the notes that link it are otherwise unchanged.
    std::set<std::string> linked;
    for (const std::string& address : note_addresses(account_)) {
        static const std::regex guid("[0-9a-fA-F]{8}-[0-9a-fA-F-]{27}");
        std::smatch match;
        if (std::regex_search(address, match, guid)) linked.insert(match.str());
    }
    std::string renamed;
    for (const json& note : account_["notes"])
        if (linked.contains(note["guid"]) && note.value("active", true)) renamed = note["guid"];
    ASSERT_FALSE(renamed.empty());
    service_.edit({{"action", "change"}, {"kind", "note"}, {"guid", renamed}, {"set", {{"title", "Renamed target"}}}});
    run_ok({"sync", "-d", database_.string(), "--include-tasks"});
    export_to(out, in_place);

    EXPECT_EQ(check_relative_markdown_links(dir_ / "backup_md"), 8);
    std::string pages;
    for (const fs::path& file : files_with_suffix(dir_ / "backup_html/Notebooks", ".html")) pages += test::read_file(file);
    EXPECT_NE(pages.find("/Renamed%20target.html\""), std::string::npos);
}

}  // namespace
}  // namespace larkbox::exports
