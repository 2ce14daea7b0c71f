// Markdown and HTML files of notes, written into real folders.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/content_samples.h"
#include "export/pages/note_content_exporter.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;
using evernote::edam::Resource;
using test::note;
using test::read_file;
using test::resource;

// Raw bytes, as a resource stores its hash. Note text refers to the same hash in hex,
// 1a2b3c4d55667788, and asset files start with its first four bytes, 1a2b3c4d.
const std::string PNG_HASH = "\x1a\x2b\x3c\x4d\x55\x66\x77\x88";

// One resource of each kind the exporter tells apart: an image the text shows, an image and a
// sound it does not mention, and a PDF without bytes. The text gives its hash in capitals, so
// finding the image must not depend on case.
Note roadmap() {
    Note n = note("0a1b2c3d-guid", "Roadmap",
                  "<?xml version=\"1.0\"?><!DOCTYPE en-note SYSTEM \"x\"><en-note><div>Plan</div>"
                  "<en-media type=\"image/png\" hash=\"1A2B3C4D55667788\"/></en-note>");
    n.__set_tagNames({"work", "urgent"});
    n.__set_resources({resource("image/png", "PNGDATA", PNG_HASH, "Screen shot.png"),
                       resource("image/gif", "GIF", "\x01\x02\x03\x04\x05"),
                       resource("audio/amr", "AMR", "\x0a\x0b\x0c\x0d\x0e"),
                       resource("application/pdf", "", "\x0f\x0f\x0f\x0f")});
    return n;
}

TEST(NoteContentFiles, LayoutNamesLinksAndManifest) {
    test::TempDir dir;
    NoteContentExporter html(dir.path(), false, false);
    html.export_note(roadmap(), "Plans", std::string("Work"), true, false);

    // The stack is a folder above the notebook, which puts the page three levels deep; its links
    // therefore start with "../../../".
    const fs::path page = dir / "Notebooks/Work/Plans/Roadmap.html";
    ASSERT_TRUE(fs::exists(page));
    // An asset's name is the first four hash bytes in hex, the resource's position in the note
    // counted from 1, and its file name with the space turned into an underscore.
    EXPECT_EQ(read_file(dir / "images/1a2b3c4d_01_Screen_shot.png"), "PNGDATA");
    // Without a file name the asset is called "resource", with an extension taken from its type.
    // Images go to one folder and the rest to another; audio/amr ends as .bin.
    EXPECT_TRUE(fs::exists(dir / "images/01020304_02_resource.gif"));
    EXPECT_TRUE(fs::exists(dir / "attachments/0a0b0c0d_03_resource.bin"));
    const std::string text = read_file(page);
    EXPECT_NE(text.find("<div>Plan</div><img src=\"../../../images/1a2b3c4d_01_Screen_shot.png\" />\n<hr/>"),
              std::string::npos);
    EXPECT_NE(text.find("<div class=\"note-kicker\">Work / Plans</div>"), std::string::npos);
    // The fragment joins stack and notebook with "::", and each colon is escaped as %3A.
    EXPECT_NE(text.find("<a href=\"../../../index.html#nb=Work%3A%3APlans\">Plans</a></nav>\n<header"),
              std::string::npos);
    // The PDF has no body, so it counts as missing and not as written.
    EXPECT_EQ(html.stats.attachments_written, 3);
    EXPECT_EQ(html.stats.attachments_missing_body, 1);
    EXPECT_EQ(html.stats.notes_written, 1);

    ASSERT_EQ(html.write_html_index(), dir / "index.html");
    const auto manifest = nlohmann::json::parse(read_file(dir / "export-index.json"));
    const auto& entry = manifest["notes"]["Notebooks/Work/Plans/Roadmap.html"];
    EXPECT_EQ(entry["created"], "2021-03-04");
    EXPECT_EQ(entry["updated"], "2021-03-04");
    // Milliseconds: 1614816000000 is 18690 whole days after 1970-01-01, midnight UTC on
    // 2021-03-04.
    EXPECT_EQ(entry["updated_ts"], 1614816000000);
    // The word index knows the note's text, not the page's header.
    EXPECT_NE(read_file(dir / "index-data/words-112.js").find("\"plan\""), std::string::npos);
    // A part is numbered by the code of its words' first character: 'p' of "plan" is 112, 'w' of
    // "work" would be 119.
    EXPECT_FALSE(fs::exists(dir / "index-data/words-119.js")) << "the tag work is no word of the text";
    EXPECT_EQ(entry["notebook_stack"], "Work");
    EXPECT_EQ(entry["tags"], nlohmann::json({"work", "urgent"}));
}

TEST(NoteContentFiles, MarkdownHoldsTheBodyThenUnlinkedAttachmentsAndAssetFoldersAlwaysExist) {
    test::TempDir dir;
    NoteContentExporter md(dir.path(), false, false);
    // The last two arguments choose HTML and Markdown. Without a stack the page lies only two
    // levels deep, hence the "../../" links below.
    md.export_note(roadmap(), "Plans", std::nullopt, false, true);
    // The image shown in the text is not listed again. An image the text does not mention gets a
    // link and, below it, the picture itself.
    EXPECT_EQ(read_file(dir / "Notebooks/Plans/Roadmap.md"),
              "Plan![](../../images/1a2b3c4d_01_Screen_shot.png)\n"
              "\n"
              "## Attachments\n"
              "\n"
              "- [resource.gif](../../images/01020304_02_resource.gif)\n"
              "![](../../images/01020304_02_resource.gif)\n"
              "- [resource.bin](../../attachments/0a0b0c0d_03_resource.bin)\n");

    NoteContentExporter html(dir.path(), false, false);
    // A note with an empty title gets the file name "Untitled".
    html.export_note(note("g2", "", "<en-note>x</en-note>"), "Plans", std::nullopt, true, false);
    EXPECT_TRUE(fs::is_directory(dir / "attachments"));
    const std::string text = read_file(dir / "Notebooks/Plans/Untitled.html");
    // A note without resources has no attachment list: the page's closing tags follow straight
    // after the body.
    EXPECT_NE(text.find("Created: 2021-03-04</div></header>\nx\n\n  </div>"), std::string::npos);
    // Nothing to index in a Markdown tree, and no page of its own.
    NoteContentExporter md_only(dir / "other", false, false);
    EXPECT_EQ(md_only.write_html_index(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "other/index.html"));
}

// Attachments that once went missing from the pages: one of zero bytes,
// one whose stored hash is not the one the text refers to, and two of the
// same bytes.
Note odd_attachments() {
    // Both PDFs share these six bytes as their hash, so their files start alike with 70707070 and
    // only the position, 03 or 04, and the name tell them apart.
    const std::string same = "\x70\x70\x70\x70\x11\x22";
    Note n = note("0dd0dd00-guid", "Odd",
                  "<en-note><div>Files:</div><en-media type=\"text/plain\" hash=\"d41d8cd98f00b204e9800998ecf8427e\"/>"
                  "<en-media type=\"text/plain\" hash=\"ffffffff\"/>"
                  "<en-media type=\"application/pdf\" hash=\"707070701122\"/>"
                  "<en-media type=\"application/pdf\" hash=\"707070701122\"/></en-note>");
    Resource empty = resource("text/plain", "", "\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e",
                              "empty notes.txt");
    // Sets the body explicitly, so that it is present with zero length. This attachment must be
    // written as an empty file, unlike the PDF in roadmap(), which counts as missing its body.
    empty.data.__set_body("");
    n.__set_resources({empty, resource("text/plain", "the body", "\xab\xcd\xef\x01", "wrong hash.txt"),
                       resource("application/pdf", "PDF", same, "report final v2.pdf"),
                       resource("application/pdf", "PDF", same, "report (copy).pdf")});
    return n;
}

TEST(NoteContentFiles, EveryAttachmentIsAFileAndALinkUnderItsOwnName) {
    struct Attachment {
        std::string file;  // below the format folder
        std::string name;  // the link's text
        std::string bytes;
    };
    // The number is the place in the resource list. File names lose spaces and brackets, as
    // "report (copy).pdf" becomes "report_copy.pdf", while the link's text keeps the name as it
    // was.
    const std::vector<Attachment> attachments{
        {"attachments/d41d8cd9_01_empty_notes.txt", "empty notes.txt", ""},
        {"attachments/abcdef01_02_wrong_hash.txt", "wrong hash.txt", "the body"},
        {"attachments/70707070_03_report_final_v2.pdf", "report final v2.pdf", "PDF"},
        {"attachments/70707070_04_report_copy.pdf", "report (copy).pdf", "PDF"}};
    struct Format {
        const char* name;
        bool html;
        markup::MarkdownFlavor flavor;
        std::string file;
        std::string (*link)(const std::string& name, const std::string& path);
    };
    // The plus turns the lambda into a plain function pointer, the type of Format::link; it can be
    // one because it captures nothing.
    const auto md_link =
        +[](const std::string& name, const std::string& path) { return "[" + name + "](../../" + path + ")"; };
    const Format formats[] = {{"html", true, markup::MarkdownFlavor::plain, "Notebooks/Plans/Odd.html",
                               [](const std::string& name, const std::string& path) {
                                   return "<a href=\"../../" + path + "\">" + name + "</a>";
                               }},
                              {"plain", false, markup::MarkdownFlavor::plain, "Notebooks/Plans/Odd.md", md_link},
                              {"gfm", false, markup::MarkdownFlavor::gfm, "Notebooks/Plans/Odd.md", md_link}};
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        // A folder for each format: the two Markdown flavors write the same Odd.md, and without
        // overwriting the second would find it there already.
        test::TempDir dir;
        NoteContentExporter exporter(dir.path(), false, false, format.flavor);
        exporter.export_note(odd_attachments(), "Plans", std::nullopt, format.html, !format.html);
        EXPECT_EQ(exporter.stats.attachments_written, 4);
        EXPECT_EQ(exporter.stats.attachments_missing_body, 0);
        const std::string text = read_file(dir / format.file);
        for (const Attachment& a : attachments) {
            // Stops the test at the first file that is missing, before its bytes are compared.
            ASSERT_TRUE(fs::is_regular_file(dir / a.file)) << a.file;
            EXPECT_EQ(read_file(dir / a.file), a.bytes) << a.file;
            EXPECT_NE(text.find(format.link(a.name, a.file)), std::string::npos) << a.name << " in\n" << text;
        }
    }
}

TEST(NoteContentFiles, RepeatedPlainRunsOverwriteAndOnlyModified) {
    test::TempDir dir;
    // Each call makes a new exporter, as a separate run would, so what it knows of earlier runs
    // can only come from the folder. The index and the state are written at the end, after the
    // notes.
    auto run = [&](bool overwrite, bool only_modified, const Note& n) {
        NoteContentExporter html(dir.path(), overwrite, only_modified);
        html.export_note(n, "Plans", std::nullopt, true, false);
        html.write_html_index();
        html.save_state();
        return html.stats;
    };
    // Without overwriting or state checks, a taken name leads to a second one: the first run
    // writes Roadmap.html, the next Roadmap_0a1b2c3d.html with the start of the guid. The third
    // finds both names taken and skips the note.
    EXPECT_EQ(run(false, false, roadmap()).notes_written, 1);
    EXPECT_EQ(run(false, false, roadmap()).notes_written, 1);
    EXPECT_TRUE(fs::exists(dir / "Notebooks/Plans/Roadmap_0a1b2c3d.html"));
    auto third = run(false, false, roadmap());
    EXPECT_EQ(third.notes_written, 0);
    EXPECT_EQ(third.notes_skipped_existing, 1);
    EXPECT_EQ(third.attachments_written, 0) << "the attachments are there and not overwritten";

    // Starts again from nothing, so that the pages above do not count as existing in the runs with
    // only_modified.
    fs::remove_all(dir.path());
    EXPECT_EQ(run(false, true, roadmap()).notes_written, 1);
    // The same note again: the saved state shows it unchanged, so neither the page nor its
    // attachments are written.
    auto unchanged = run(false, true, roadmap());
    EXPECT_EQ(unchanged.notes_written, 0);
    EXPECT_EQ(unchanged.notes_skipped_existing, 1);
    EXPECT_EQ(unchanged.attachments_written, 0);

    // Same guid, other title: the note is recognized as the one exported before, so its old page
    // goes when the new one is written, and the manifest follows.
    Note renamed = roadmap();
    renamed.__set_title("Roadmap 2");
    EXPECT_EQ(run(false, true, renamed).notes_written, 1);
    EXPECT_FALSE(fs::exists(dir / "Notebooks/Plans/Roadmap.html"));
    EXPECT_TRUE(fs::exists(dir / "Notebooks/Plans/Roadmap 2.html"));
    const auto manifest = nlohmann::json::parse(read_file(dir / "export-index.json"));
    EXPECT_FALSE(manifest["notes"].contains("Notebooks/Plans/Roadmap.html"));
    EXPECT_TRUE(manifest["notes"].contains("Notebooks/Plans/Roadmap 2.html"));

    // Pages written by a version that rendered differently are written once
    // more, then count as unchanged again.
    auto older = nlohmann::json::parse(read_file(dir / ".export-state-content.json"));
    // Takes the rendering mark out of the note's state entry. The note itself is unchanged, so
    // this alone must cause the one rewrite; that run puts the mark back, and the next one writes
    // nothing.
    older["html_notes"]["0a1b2c3d-guid"].erase("rendering");
    std::ofstream(dir / ".export-state-content.json") << older.dump();
    EXPECT_EQ(run(false, true, renamed).notes_written, 1);
    EXPECT_EQ(run(false, true, renamed).notes_written, 0);

    // A state file pointing outside the export never gets anything removed.
    test::TempDir outside;
    std::ofstream(outside / "keep.txt") << "keep";
    auto state = nlohmann::json::parse(read_file(dir / ".export-state-content.json"));
    // Now the state claims that the note's last page is the file outside the folder.
    state["html_notes"]["0a1b2c3d-guid"]["path"] = (outside / "keep.txt").string();
    std::ofstream(dir / ".export-state-content.json") << state.dump();
    // Another title is needed here: a renamed note is the case in which the page recorded before
    // gets removed.
    renamed.__set_title("Roadmap 3");
    run(false, true, renamed);
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(NoteContentFiles, SharedResourceKeepsEveryLinkedAsset) {
    // One image in two notes at different positions: one state entry, two
    // files, and each page's link must still lead to a file.
    test::TempDir dir;
    NoteContentExporter html(dir.path(), false, true);
    // The text is empty, so the image is linked only from the page's list of attachments.
    Note first = note("g1", "First", "");
    first.__set_resources({resource("image/png", "PNG", PNG_HASH)});
    Note second = note("g2", "Second", "");
    // The GIF comes first and moves the shared image to position 2. Its file is therefore
    // 1a2b3c4d_02 here and 1a2b3c4d_01 for the first note, with the same bytes.
    second.__set_resources({resource("image/gif", "GIF", "\x09"), resource("image/png", "PNG", PNG_HASH)});
    html.export_note(first, "Plans", std::nullopt, true, false);
    html.export_note(second, "Plans", std::nullopt, true, false);
    EXPECT_TRUE(fs::exists(dir / "images/1a2b3c4d_01_resource.png"));
    EXPECT_TRUE(fs::exists(dir / "images/1a2b3c4d_02_resource.png"));
}

TEST(NoteContentFiles, OnlyModifiedNeverRemovesAnAssetAnUnchangedPageLinks) {
    // B's notebook is unchanged, so a later run hands over only A; the
    // shared image's state entry last recorded B's file.
    test::TempDir dir;
    Note a = note("g1", "A", "");
    a.__set_resources({resource("image/png", "PNG", PNG_HASH)});
    Note b = note("g2", "B", "");
    b.__set_resources({resource("image/gif", "GIF", "\x09"), resource("image/png", "PNG", PNG_HASH)});
    // HTML and Markdown pages link the same asset folders, so the rule is checked for both.
    for (const bool html : {true, false}) {
        {
            // The inner block ends this exporter before the second one opens the same folder.
            NoteContentExporter first(dir.path(), false, true);
            first.export_note(a, "One", std::nullopt, html, !html);
            first.export_note(b, "Two", std::nullopt, html, !html);
        }
        // The guid stays g1, so the second run sees a renamed note and replaces its page, which is
        // when leftovers of the old one are cleared away.
        Note renamed = a;
        renamed.__set_title("A renamed");
        NoteContentExporter second(dir.path(), false, true);
        second.export_note(renamed, "One", std::nullopt, html, !html);
        // Only B's page, which this run is not given, links this file; the one checked next is
        // linked by A's new page.
        EXPECT_TRUE(fs::exists(dir / "images/1a2b3c4d_02_resource.png")) << html;
        EXPECT_TRUE(fs::exists(dir / "images/1a2b3c4d_01_resource.png")) << html;
        // The HTML round must leave no files or state behind for the Markdown round.
        fs::remove_all(dir.path());
    }
}

TEST(NoteContentFiles, ChecklistStateEscapedTextAndEncodedAssetLinks) {
    test::TempDir dir;
    Note n = note("c0ffee00-guid", "Checklist",
                  "<en-note><div><en-todo checked=\"true\"/>Done</div><div><en-todo/>Open</div>"
                  "<div>&lt;script&gt;alert(1)&lt;/script&gt;</div>"
                  "<en-media type=\"application/pdf\" hash=\"1a2b3c4d55667788\"/></en-note>");
    // '=', ';' and the apostrophe are allowed in the file's name but must be escaped in links to
    // it.
    n.__set_resources({resource("application/pdf", "PDF", PNG_HASH, "v=1;it's.pdf")});
    // Each format gets its own root, so that the asset file and the links of one cannot stand in
    // for those of the other.
    NoteContentExporter html(dir / "html", false, false);
    html.export_note(n, "Plans", std::nullopt, true, false);
    NoteContentExporter md(dir / "md", false, false);
    md.export_note(n, "Plans", std::nullopt, false, true);

    // Only the link is escaped: '=' is %3D, ';' is %3B and the apostrophe is %27. Both formats use
    // this same link.
    const std::string link = "../../attachments/1a2b3c4d_01_v%3D1%3Bit%27s.pdf";
    EXPECT_TRUE(fs::exists(dir / "html/attachments/1a2b3c4d_01_v=1;it's.pdf"));
    const std::string page = read_file(dir / "html/Notebooks/Plans/Checklist.html");
    // The note's escaped "<script>" must reach the page still escaped, as text and not as an
    // element. Checkboxes come out disabled, with "checked" only where the note had it.
    EXPECT_NE(page.find("<div><input type=\"checkbox\" disabled checked />Done</div>"
                        "<div><input type=\"checkbox\" disabled />Open</div>"
                        "<div>&lt;script&gt;alert(1)&lt;/script&gt;</div>"
                        "<a href=\"" +
                        link + "\">v=1;it's.pdf</a>"),
              std::string::npos)
        << page;
    // An HTML page lists an attachment even when the text links it already; the Markdown below
    // names it once.
    EXPECT_NE(page.find("<li><a href=\"" + link + "\">v=1;it's.pdf</a></li>"), std::string::npos) << page;
    // In Markdown the '<' stays escaped, which is enough to keep a tag from opening, while '>' is
    // written as it is.
    EXPECT_EQ(read_file(dir / "md/Notebooks/Plans/Checklist.md"),
              "[x] Done\n\n[ ] Open\n\n&lt;script>alert(1)&lt;/script>"
              "[v=1;it's.pdf](" +
                  link + ")\n");
}

}  // namespace
}  // namespace larkbox::exports
