// The larkbox binary exports a generated account as ENEX, Markdown, HTML and
// attachment files; the index page is then checked in headless Chromium.

#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/config.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"
#include "support/enex_xml.h"
#include "support/note_samples.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;

// Fills a new database with 45 generated notes, lets one run of larkbox export it as ENEX,
// Markdown, HTML and attachment files, and checks the files, the log and the index page. The
// account class writes everything in its constructor, where one counter gives each note its guid,
// text and tags, so the order of the calls decides which note gets what. The test builds on those
// numbers: Project 00 is the note with count 25 and the only one with a resource.
constexpr std::int64_t DAY_MS = 86'400'000;
constexpr std::int64_t FIRST_DAY_MS = 1'700'006'400'000;  // 2023-11-15 UTC

// 45 notes in four notebooks, two of them in the stack Work; every fifth note
// is tagged with both kinds of tag the page's filter looks for. Update
// times run backwards against creation times, so the two orders differ.
class GeneratedAccount {
public:
    explicit GeneratedAccount(const fs::path& db) {
        storage::initialize_db(db);
        storage_.emplace(db);
        storage_->config().set_config_value("DB_VERSION", std::to_string(CURRENT_DB_VERSION));
        notebook("nb-projects", "Projects", "Work");
        notebook("nb-meetings", "Meetings", "Work");
        // In a link, # starts the fragment and %41 reads as A, so an address made from this name
        // without encoding would lead elsewhere. On disk the name stays as it is.
        notebook("nb-inbox", "Inbox #1 %41", "");
        notebook("nb-ab", "A/B", "");
        // The day passed is equal to count_ in every call, from 0 to 44, because each start (10,
        // 15, 25) is the number of notes added before. A note put in earlier shifts the guids and
        // tags of all that follow, Project 00 among them.
        for (int i = 0; i < 8; ++i) add("nb-inbox", fmt_title("Inbox", i), i);
        add("nb-inbox", "Inbox 08 #top %41", 8);
        add("nb-inbox", "Bad </script><b>bold</b> & co", 9);
        for (int i = 0; i < 5; ++i) add("nb-ab", fmt_title("Alpha", i), 10 + i);
        for (int i = 0; i < 10; ++i) add("nb-meetings", fmt_title("Meeting", i), 15 + i);
        for (int i = 0; i < 20; ++i) add("nb-projects", fmt_title("Project", i), 25 + i);
    }

private:
    static std::string fmt_title(const std::string& word, int i) {
        // Pads to two digits, 7 giving 07 and 12 staying 12, so that titles of one word sort by
        // number.
        return word + (i < 10 ? " 0" : " ") + std::to_string(i);
    }

    void notebook(const std::string& guid, const std::string& name, const std::string& stack) {
        storage_->notebooks().add_notebooks({test::sample_notebook(guid, name, stack)});
    }

    void add(const std::string& notebook_guid, const std::string& title, int day) {
        Note n;
        n.__set_guid(fmt::format("{:08d}-note", count_));
        n.__set_title(title);
        n.__set_notebookGuid(notebook_guid);
        n.__set_active(true);
        n.__set_created(FIRST_DAY_MS + day * DAY_MS);
        // Day 0 is created on 2023-11-15 and updated 100 days later; day 44 is created on
        // 2023-12-29 and updated on 2024-01-10. A day below 50 keeps the update later than the
        // creation.
        n.__set_updated(FIRST_DAY_MS + (100 - day) * DAY_MS);
        // Every third note speaks of the kitchen, in its text only.
        std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>" + std::to_string(count_) +
                              (count_ % 3 == 0 ? " Kitchens and the <b>kitchen</b> table" : "") +
                              "</div><script>alert(1)</script>";
        // Of five notes in a row the first has both tags, the next two have one each and the last
        // two none, so nine of the 45 have both.
        if (count_ % 5 == 0) n.__set_tagNames({"Work-items", "URGENT"});
        if (count_ % 5 == 1) n.__set_tagNames({"work"});
        if (count_ % 5 == 2) n.__set_tagNames({"urgent"});
        if (title == "Project 00") {
            evernote::edam::Resource image;
            image.__set_mime("image/png");
            evernote::edam::Data data;
            data.__set_body("PNG");
            // Raw bytes, whose hex form is the hash in the en-media element below; the two have to
            // agree. The first eight digits come back in the file name abcdef01_01_resource.png.
            data.__set_bodyHash("\xab\xcd\xef\x01\x02");
            image.__set_data(data);
            n.__set_resources({image});
            content += "<en-media type=\"image/png\" hash=\"abcdef0102\"/>";
        }
        n.__set_content(content + "</en-note>");
        storage_->notes().add_note(n);
        ++count_;
    }

    std::optional<storage::SqliteStorage> storage_;
    int count_ = 0;
};

TEST(ExportTrees, MarkdownHtmlAttachmentsAndIndexPageInChromium) {
    test::TempDir dir;
    // A temporary, destroyed with its storage at the end of this statement, before the binary
    // opens the database.
    GeneratedAccount{dir / "account.db"};
    const fs::path out = dir / "backup";
    const auto result = test::run_larkbox({"export", "--database", (dir / "account.db").string(), "--export-md",
                                           "--export-html", "--separate-attachments", out.string()});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    const fs::path html = dir / "backup_html";
    EXPECT_NE(result.err.find("HTML index generated: " + (html / "index.html").string()), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("HTML export completed: notes_written=45"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Markdown export completed: notes_written=45"), std::string::npos) << result.err;

    EXPECT_TRUE(fs::exists(dir / "backup_md/Notebooks/Work/Projects/Project 00.md"));
    // The slash of the notebook A/B would make two folders, so the name gets an underscore
    // instead.
    EXPECT_TRUE(fs::exists(html / "Notebooks/A_B/Alpha 00.html"));
    EXPECT_EQ(test::read_file(html / "images/abcdef01_01_resource.png"), "PNG");
    EXPECT_TRUE(fs::exists(dir / "backup_md/images/abcdef01_01_resource.png"));
    // Day 25 after 2023-11-15 is 2023-12-10, and 00000025 is the front of the guid 00000025-note.
    EXPECT_TRUE(fs::exists(out / "NotebooksAttachments/Work/Projects/2023-12-10_Project 00_00000025/01_resource.png"));
    const std::string page = test::read_file(html / "Notebooks/Work/Projects/Project 00.html");
    EXPECT_EQ(page.find("alert(1)"), std::string::npos);
    // Three steps up, out of Projects, Work and Notebooks, lead from the page to the folder that
    // holds images.
    EXPECT_NE(page.find("<img src=\"../../../images/abcdef01_01_resource.png\" />"), std::string::npos);
    EXPECT_TRUE(fs::exists(html / "Notebooks/Inbox #1 %41/Inbox 08 #top %41.html"));
    test::expect_enex_files_parse(out);
    const std::string index = test::read_file(html / "index.html");
    EXPECT_NE(index.find("Bad \\u003c/script\\u003e\\u003cb\\u003ebold\\u003c/b\\u003e \\u0026 co"), std::string::npos);

    const fs::path screenshot = fs::path(LARKBOX_BUILD_DIR) / "index-page.png";
    test::ProcessOptions options;
    options.env["PLAYWRIGHT_DIR"] = std::string(LARKBOX_PLAYWRIGHT_DIR);
    options.timeout = std::chrono::seconds(60);
    const auto browser = test::run_process(
        {NODE_EXECUTABLE, LARKBOX_INDEX_PAGE_CHECK, (html / "index.html").string(), screenshot.string()}, options);
    // 77: no playwright-core or Chromium on this machine; the check says why.
    if (browser.exit_code == 77) GTEST_SKIP() << browser.out;
    EXPECT_EQ(browser.exit_code, 0) << browser.out << browser.err;
    EXPECT_EQ(browser.out, "ok\n");
}

}  // namespace
}  // namespace larkbox::exports
