// Attachment files of notes, written into real folders, and the one warning
// for an attachment without data in every kind of output.

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/attachment_exporter.h"
#include "export/content_samples.h"
#include "export/mime_types.h"
#include "export/pages/note_content_exporter.h"
#include "support/log_capture.h"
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

// A note with five attachments, each a different naming case: a usable file name, no name at all,
// a name without extension, the same name with an unknown type, and a name that tries to climb out
// of its folder.
Note trip() {
    Note n = note("7f3e9a1c-0000", "Trip", "<en-note/>");
    n.__set_resources({resource("application/pdf", "PDF", "\x01", "ticket.pdf"), resource("image/png", "PNG", "\x02"),
                       resource("application/pdf", "PDF", "\x03", "scan"),
                       resource("application/x-unknown-kind", "X", "\x04", "scan"),
                       resource("application/pdf", "PDF", "\x05", "../../escape.pdf")});
    return n;
}

TEST(AttachmentFiles, DatedFoldersNumberedFilesAndSafeNames) {
    test::TempDir dir;
    AttachmentExporter exporter(dir.path(), false, false);
    exporter.export_note(trip(), "Travel", std::string("Life"));
    // The optional third argument becomes the outer folder, then come the notebook and the note's
    // own folder made of date, title and the start of the guid.
    const fs::path folder = dir / "NotebooksAttachments/Life/Travel/2021-03-04_Trip_7f3e9a1c";
    // Each file name starts with the attachment's position in the note, so the two called "scan"
    // cannot collide: they become 03_scan.pdf and 04_scan.bin.
    EXPECT_EQ(read_file(folder / "01_ticket.pdf"), "PDF");
    EXPECT_TRUE(fs::exists(folder / "02_resource.png"));
    EXPECT_TRUE(fs::exists(folder / "03_scan.pdf"));
    EXPECT_TRUE(fs::exists(folder / "04_scan.bin"));
    // The slashes of "../../escape.pdf" turn into underscores, which leaves one plain file name
    // inside the folder.
    EXPECT_TRUE(fs::exists(folder / "05_.._.._escape.pdf"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);

    Note many = note("g120", "Many", "");
    std::vector<Resource> resources;
    // With 120 attachments the number grows to three digits, 001 to 120, so that names still sort
    // in note order. Each resource gets a different one-byte third argument.
    for (int i = 0; i < 120; ++i)
        resources.push_back(resource("text/plain", "t", std::string(1, static_cast<char>(i))));
    many.__set_resources(resources);
    exporter.export_note(many, "Travel", std::nullopt);
    const fs::path many_folder = dir / "NotebooksAttachments/Travel/2021-03-04_Many_g120";
    EXPECT_TRUE(fs::exists(many_folder / "001_resource.txt"));
    EXPECT_TRUE(fs::exists(many_folder / "120_resource.txt"));

    // A resource without a body has no file; one of zero bytes is an empty file.
    Note empty_bodies = note("g3", "Empty", "");
    Resource zero_bytes = resource("text/plain", "", "\xd4\x1d", "empty.txt");
    // Sets the body as present with length zero, unlike the image below, which counts as having no
    // body.
    zero_bytes.data.__set_body("");
    empty_bodies.__set_resources({resource("image/png", "", ""), zero_bytes});
    exporter.export_note(empty_bodies, "Travel", std::nullopt);
    exporter.export_note(note("g4", "No resources", ""), "Travel", std::nullopt);
    const fs::path empty_folder = dir / "NotebooksAttachments/Travel/2021-03-04_Empty_g3";
    EXPECT_TRUE(fs::is_directory(empty_folder));
    // Only the zero-byte file is there. The skipped image still uses up number 1, so the file is
    // 02_empty.txt.
    EXPECT_EQ(std::distance(fs::directory_iterator(empty_folder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_regular_file(empty_folder / "02_empty.txt"));
    EXPECT_EQ(fs::file_size(empty_folder / "02_empty.txt"), 0U);
    // Trip, Many and Empty count; the note without resources does not. Files written are 5 + 120 +
    // 1 = 126, and the one missing body is Empty's image.
    EXPECT_EQ(exporter.stats.notes_with_attachments, 3);
    EXPECT_EQ(exporter.stats.files_missing_body, 1);
    EXPECT_EQ(exporter.stats.files_written, 126);
}

TEST(AttachmentFiles, RepeatedRunsSkipRewriteOrMove) {
    test::TempDir dir;
    const fs::path folder = dir / "NotebooksAttachments/Life/Travel/2021-03-04_Trip_7f3e9a1c";
    // Each run uses a new exporter, so whatever one run knows of the last comes from the disk: the
    // exported files and the state written by save_state().
    auto run = [&](bool overwrite, bool only_modified, const Note& n) {
        AttachmentExporter exporter(dir.path(), overwrite, only_modified);
        exporter.export_note(n, "Travel", std::string("Life"));
        exporter.save_state();
        return exporter.stats;
    };
    run(false, false, trip());
    Note changed = trip();
    changed.resources[0].data.__set_body("NEW");
    // With both flags off an existing folder is enough to skip the note, even though its first
    // attachment now differs; the old "PDF" stays.
    EXPECT_EQ(run(false, false, changed).notes_skipped_existing, 1);
    EXPECT_EQ(read_file(folder / "01_ticket.pdf"), "PDF");
    std::ofstream(folder / "stray.txt") << "x";
    // Overwriting replaces the folder as a whole: the new content arrives and the stray file,
    // which belongs to no attachment, disappears.
    EXPECT_EQ(run(true, false, changed).files_written, 5);
    EXPECT_EQ(read_file(folder / "01_ticket.pdf"), "NEW");
    EXPECT_FALSE(fs::exists(folder / "stray.txt"));

    // In only-modified mode the first run writes all five files, and a second run with an
    // identical note skips it.
    EXPECT_EQ(run(false, true, trip()).files_written, 5);
    EXPECT_EQ(run(false, true, trip()).notes_skipped_existing, 1);
    Note renamed = trip();
    renamed.__set_title("Trip 2");
    // The title is part of the folder name, so a new title gives a new folder. The old one is
    // removed, which leaves the note exported once.
    EXPECT_EQ(run(false, true, renamed).files_written, 5);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(dir / "NotebooksAttachments/Life/Travel/2021-03-04_Trip 2_7f3e9a1c/01_ticket.pdf"));

    // A recorded folder outside NotebooksAttachments is never removed.
    test::TempDir outside;
    std::ofstream(outside / "keep.txt") << "keep";
    // Replaces the state by hand with a record for the same guid whose signature cannot match. The
    // next run therefore exports the note again and meets a recorded folder that differs from the
    // new one, the situation in which an old folder is removed.
    std::ofstream(dir / ".export-state-attachments.json")
        << nlohmann::json{{"7f3e9a1c-0000", {{"path", outside.path().string()}, {"signature", "x"}}}}.dump();
    run(false, true, trip());
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(AttachmentFiles, ExtensionsFromTheMimeTable) {
    EXPECT_EQ(attachment_guess_extension(std::nullopt), ".bin");
    // Spaces around the type and its letter case do not matter.
    EXPECT_EQ(attachment_guess_extension(std::string(" Image/JPEG ")), ".jpg");
    EXPECT_EQ(attachment_guess_extension(std::string("application/pdf")), ".pdf");
    EXPECT_EQ(attachment_guess_extension(std::string("no/such-type")), ".bin");
    // The two functions differ: for note content this image type keeps its subtype as the
    // extension, and a known audio type still falls back to .bin.
    EXPECT_EQ(content_guess_extension(std::string("image/svg+xml")), ".svg+xml");
    EXPECT_EQ(content_guess_extension(std::string("audio/mpeg")), ".bin");
    // The built-in table stands in when the system has none.
    EXPECT_EQ(load_mime_types("/nonexistent/mime.types").at("application/pdf"), "pdf");
}

TEST(ContentAndAttachmentFiles, SameLongTitlesKeepBothNotes) {
    // 90 characters of three bytes: title and guid part exceed the limit.
    std::string title;
    for (int i = 0; i < 90; ++i) title += "\xe6\x97\xa5";
    test::TempDir dir;
    NoteContentExporter html(dir / "html", false, false);
    NoteContentExporter md(dir / "md", false, false);
    AttachmentExporter files(dir / "enex", false, false);
    // Order matters: the first note gets the plain shortened title, and the second finds that name
    // taken and has the first eight characters of its guid added.
    for (const char* guid : {"aaaaaaaa-1", "bbbbbbbb-2"}) {
        Note n = note(guid, title, "<en-note>" + std::string(guid) + "</en-note>");
        n.__set_resources({resource("application/pdf", "PDF", "\x01", "a.pdf")});
        html.export_note(n, "Plans", std::nullopt, true, false);
        md.export_note(n, "Plans", std::nullopt, false, true);
        files.export_note(n, "Plans", std::nullopt);
    }
    const auto names = [](const fs::path& folder) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        return found;
    };
    // Cuts the title at a multiple of three bytes, so a character is never split.
    const auto characters = [&](int n) { return title.substr(0, n * 3); };
    // Names stay within 255 bytes. 83 characters and ".html" make 249 + 5 = 254, where one more
    // character would give 257; with "_bbbbbbbb" it is 240 + 9 + 5 = 254.
    EXPECT_EQ(names(dir / "html/Notebooks/Plans"),
              (std::set<std::string>{characters(83) + ".html", characters(80) + "_bbbbbbbb.html"}));
    // The shorter ".md" leaves room for one more character: 252 + 3 = 255, and 243 + 9 + 3 = 255
    // with the guid part.
    EXPECT_EQ(names(dir / "md/Notebooks/Plans"),
              (std::set<std::string>{characters(84) + ".md", characters(81) + "_bbbbbbbb.md"}));
    EXPECT_EQ(names(dir / "enex/NotebooksAttachments/Plans").size(), 2U);
    EXPECT_EQ(html.stats.notes_written, 2);
    EXPECT_EQ(md.stats.notes_written, 2);
    EXPECT_EQ(files.stats.files_written, 2);
}

// An attachment that arrives without data is left out of the files, and the
// log names it, its note and where it is missing: once per output.
TEST(ContentAndAttachmentFiles, AnAttachmentWithoutDataIsNamedInOneWarning) {
    struct Case {
        const char* output;
        std::function<void(const fs::path&, const Note&)> run;
        const char* where;
    };
    const Case cases[] = {
        {"pages",
         [](const fs::path& root, const Note& n) {
             // Asks for both page formats in one call, so a warning given per format would be
             // counted twice below.
             NoteContentExporter(root, false, false).export_note(n, "Travel", std::nullopt, true, true);
         },
         "the pages in "},
        {"attachments",
         [](const fs::path& root, const Note& n) {
             AttachmentExporter(root, false, false).export_note(n, "Travel", std::nullopt);
         },
         "NotebooksAttachments"},
    };
    // Only the first attachment lacks data; the second has some, so the warning must pick out the
    // right one by number and name.
    Note n = note("guid-without-data", "Receipts", "");
    n.__set_resources(
        {resource("application/pdf", "", "\x01\x02", "bill.pdf"), resource("text/plain", "kept", "\x03")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        test::TempDir dir;
        // Set up anew for each output and before the run, so the counts below belong to that
        // output alone.
        test::LogCapture log;
        c.run(dir.path(), n);
        EXPECT_EQ(log.count("WARNING", "Attachment 1 'bill.pdf' of note 'Receipts' [guid-without-data] has no data and "
                                       "was not written to " +
                                           std::string(c.where)),
                  1);
        // The check above matches the exact wording; this one counts the bare phrase, so a second
        // warning worded differently or naming another place would fail it.
        EXPECT_EQ(log.count("WARNING", "has no data"), 1);
    }
}

}  // namespace
}  // namespace larkbox::exports
