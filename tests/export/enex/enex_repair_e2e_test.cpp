// Notes whose stored content no XML parser reads, exported by the larkbox
// binary: every note of the ENEX files parses, and the run says how many
// were repaired.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"
#include "support/enex_xml.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;

// The search resumes one character after each match, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(EnexRepair, EveryNoteOfTheFilesParsesAndTheRunCountsTheRepaired) {
    test::TempDir dir;
    const fs::path db = dir / "larkbox.db";
    storage::initialize_db(db);
    {
        // This block ends the storage object's life before the binary is run on the same database
        // file.
        storage::SqliteStorage storage(db);
        storage.config().set_config_value("DB_VERSION", std::to_string(CURRENT_DB_VERSION));
        evernote::edam::Notebook notebook;
        notebook.__set_guid("nb-1");
        notebook.__set_name("Imported");
        storage.notebooks().add_notebooks({notebook});
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n";
        // Only "Fine" needs no repair. The others hold references to no valid character (one past
        // U+10FFFF, and a surrogate), a document type with entities of its own, and no content at
        // all; they make up the 3 in the message checked below.
        const std::vector<std::pair<std::string, std::string>> contents{
            {"Fine", head + "<en-note><div>Plan &amp; do&nbsp;&#x1F600;</div></en-note>"},
            {"Beyond Unicode", head + "<en-note><div>&#x110000; &#xD800;</div></en-note>"},
            {"Internal subset",
             "<!DOCTYPE en-note [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]><en-note>&lol2;</en-note>"},
            {"Empty", ""}};
        int n = 0;
        for (const auto& [title, content] : contents) {
            evernote::edam::Note note;
            note.__set_guid("guid-" + std::to_string(++n));
            note.__set_title(title);
            note.__set_notebookGuid("nb-1");
            note.__set_active(true);
            note.__set_content(content);
            note.__set_created(1614816000000);
            note.__set_updated(1614816000000);
            storage.notes().add_note(note);
        }
    }
    // Both layouts are exported from the same database into directories of their own. The second
    // run has to count three again, so the first must not have written its repairs back to the
    // stored notes.
    for (const bool single_notes : {false, true}) {
        SCOPED_TRACE(single_notes);
        const fs::path out = dir / (single_notes ? "single" : "notebooks");
        std::vector<std::string> args{"export", "-d", db.string(), out.string()};
        if (single_notes) args.push_back("--single-notes");
        const test::ProcessResult r = test::run_larkbox(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // One occurrence is required, not at least one: the message sums up the whole run and must
        // not come once per file or note.
        EXPECT_EQ(count_of(r.err, "3 notes had content that importers refuse; repaired in the ENEX"), 1U) << r.err;
        // The files and the note contents are parsed separately because content sits in CDATA
        // sections: a file can be well-formed while the document inside one of its notes is not.
        test::expect_enex_files_parse(out);
        test::expect_note_contents_parse(out);
    }
}

}  // namespace
}  // namespace larkbox::exports
