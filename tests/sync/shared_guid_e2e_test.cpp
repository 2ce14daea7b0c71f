// A linked notebook whose note has the guid of a note in the account's own
// notebooks: the account's note is never replaced or removed by it.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "support/process.h"
#include "sync_accounts.h"

namespace larkbox::test {
namespace {

using nlohmann::json;

// "title|notebook guid|stored" of the note row, or "" when there is none.
std::string note_row(const std::filesystem::path& database, const std::string& guid) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    // The last column is 1 for a note with a blob and 0 for one still queued, so a stored own note
    // reads "Note n0000|nb-own|1".
    sqlite3_prepare_v2(
        db, "SELECT title || '|' || notebook_guid || '|' || (raw_note IS NOT NULL) FROM notes WHERE guid = ?", -1,
        &query, nullptr);
    sqlite3_bind_text(query, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
    std::string row;
    // The text belongs to the statement and is gone once that is finalized, so it is copied into
    // the string first.
    if (sqlite3_step(query) == SQLITE_ROW) row = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return row;
}

TEST(SharedGuid, ALinkedNotebooksNoteWithTheGuidOfAnOwnNoteNeverReplacesOrRemovesIt) {
    TempDir dir;
    json account = make_account({.notes = 2, .linked_notebooks = 1, .linked_notes = 1});
    const std::string own_title = account["notes"][0]["title"];
    // After this both notebooks hold a note n0000. The titles have to differ as well, since the
    // row's title is what shows which of the two notes was kept.
    account["linked_notebooks"][0]["notes"][0]["guid"] = "n0000";
    account["linked_notebooks"][0]["notes"][0]["title"] = "Shared intruder";
    FakeService service({"--account", write_account(account, dir.path()).string()});
    const auto database = dir / "larkbox.db";
    init_database(service, database);
    ProcessOptions options;
    options.env = service.env();

    const ProcessResult first = run_larkbox({"sync", "-d", database.string()}, options);
    // A clash of guids is reported as a warning and does not count as a failed run, so the exit
    // code stays 0.
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // Title, notebook and blob are checked together: the own note has to be downloaded as usual,
    // not merely left in place as a row.
    EXPECT_EQ(note_row(database, "n0000"), own_title + "|nb-own|1");
    EXPECT_TRUE(contains(first.err, "WARNING | Note 'Shared intruder' [n0000] of linked notebook 'Shared 0' [ln-0] has "
                                    "the guid of the note '" +
                                        own_title +
                                        "' in notebook 'Own'; that note is kept "
                                        "and the shared one is skipped."))
        << first.err;

    // The share changes the note, then removes it: neither reaches the own note.
    service.edit({{"action", "change"},
                  {"kind", "note"},
                  {"linked_notebook", "ln-0"},
                  {"guid", "n0000"},
                  {"set", {{"title", "Shared intruder, changed"}}}});
    const ProcessResult changed = run_larkbox({"sync", "-d", database.string()}, options);
    ASSERT_EQ(changed.exit_code, 0) << changed.err;
    // The row would show the new title or the share's notebook guid if the change had been applied
    // by guid alone.
    EXPECT_EQ(note_row(database, "n0000"), own_title + "|nb-own|1");

    // The expunge names just a guid, and that guid also fits the own note. Removing by guid
    // without regard to the notebook would empty the row that is read next.
    service.edit({{"action", "expunge"}, {"kind", "note"}, {"linked_notebook", "ln-0"}, {"guid", "n0000"}});
    const ProcessResult expunged = run_larkbox({"sync", "-d", database.string()}, options);
    ASSERT_EQ(expunged.exit_code, 0) << expunged.err;
    EXPECT_EQ(note_row(database, "n0000"), own_title + "|nb-own|1");
    // The compared ending "|nb-own|1" is nine characters long. It shows that the other own note,
    // which shares its guid with nothing, is stored too.
    EXPECT_EQ(note_row(database, "n0001").substr(note_row(database, "n0001").size() - 9), "|nb-own|1");
}

}  // namespace
}  // namespace larkbox::test
