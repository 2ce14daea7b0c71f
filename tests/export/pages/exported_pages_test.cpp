// Finding a note's page in an HTML export folder from what the export
// recorded there, as real files.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/pages/exported_pages.h"
#include "export/pages/note_content_exporter.h"
#include "support/note_samples.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using Pages = std::map<std::string, fs::path>;

// One note is filed with a stack name and the other with none, so both folder layouts go through
// the lookup. The pages are read back from disk only after write_html_index has succeeded.
TEST(ExportedPages, AnHtmlExportRecordsEachNotesPage) {
    test::TempDir dir;
    const fs::path root = dir / "out_html";
    NoteContentExporter exporter(root, false, false);
    exporter.export_note(test::sample_note("g-1", "First", "nb"), "Garden", std::string("Home"), true, false);
    exporter.export_note(test::sample_note("g-2", "Second", "nb"), "Garden", std::nullopt, true, false);
    ASSERT_TRUE(exporter.write_html_index());

    const Pages pages = exported_note_pages(root);
    // This has to stop the test on a wrong count, because at() below throws for a missing guid.
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& [guid, page] : pages) {
        SCOPED_TRACE(guid);
        EXPECT_TRUE(fs::is_regular_file(page));
        EXPECT_EQ(page.extension(), ".html");
        // Manifest keys are relative to the folder, but the paths returned here start with the
        // root itself.
        EXPECT_TRUE(page.string().starts_with(root.string() + "/Notebooks/"));
    }
    EXPECT_NE(pages.at("g-1"), pages.at("g-2"));
}

// What a folder holds decides what it offers: a manifest entry, else an
// only-modified state entry, and only for pages that exist inside it.
TEST(ExportedPages, OnlyRecordedPagesThatExistInsideTheFolder) {
    test::TempDir dir;
    const fs::path root = dir / "out_html";
    fs::create_directories(root / "Notebooks" / "A");
    for (const char* name : {"a.html", "b.html", "c.html"}) std::ofstream(root / "Notebooks" / "A" / name) << "<p>";
    std::ofstream(dir / "outside.html") << "<p>";

    // Only a.html yields a page from here. gone.html was never created, b.html has no guid,
    // outside.html exists but lies above the root, and the entry for c.html is a string, which
    // must be skipped without throwing.
    const nlohmann::json manifest = {{"notes",
                                      {{"Notebooks/A/a.html", {{"title", "A"}, {"note_guid", "g-a"}}},
                                       {"Notebooks/A/gone.html", {{"note_guid", "g-gone"}}},
                                       {"Notebooks/A/b.html", {{"title", "older export, no guid"}}},
                                       {"../outside.html", {{"note_guid", "g-out"}}},
                                       {"Notebooks/A/c.html", "not a map"}}}};
    // g-up starts with the root as text, yet its two ".." steps lead to the existing outside.html,
    // so comparing prefixes alone would let it in. g-rel is left out although c.html exists below
    // the root, and g-md because it stands under md_notes.
    const nlohmann::json state = {
        {"html_notes",
         {{"g-b", {{"path", (root / "Notebooks/A/b.html").string()}}},
          {"g-a", {{"path", (root / "Notebooks/A/c.html").string()}}},  // the manifest's entry wins
          {"g-rel", {{"path", "Notebooks/A/c.html"}}},
          {"g-up", {{"path", (root / "Notebooks/../../outside.html").string()}}},
          {"g-gone2", {{"path", (root / "Notebooks/A/none.html").string()}}}}},
        {"md_notes", {{"g-md", {{"path", (root / "Notebooks/A/c.html").string()}}}}}};
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the lookup reads them.
    std::ofstream(root / HTML_MANIFEST_FILE) << manifest.dump();
    std::ofstream(root / CONTENT_STATE_FILE) << state.dump();

    const Pages expected = {{"g-a", root / "Notebooks/A/a.html"}, {"g-b", root / "Notebooks/A/b.html"}};
    EXPECT_EQ(exported_note_pages(root), expected);

    // An unparsable manifest counts as having no entries: g-a now falls back to its state path,
    // c.html, while g-b stays the same.
    std::ofstream(root / HTML_MANIFEST_FILE) << "{broken";
    EXPECT_EQ(exported_note_pages(root),
              (Pages{{"g-a", root / "Notebooks/A/c.html"}, {"g-b", root / "Notebooks/A/b.html"}}));
    // A folder that does not exist gives an empty map, not an exception.
    EXPECT_EQ(exported_note_pages(dir / "never exported"), Pages{});
}

}  // namespace
}  // namespace larkbox::exports
