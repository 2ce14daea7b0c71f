/*
 * Builds account fixtures as JSON, serves them through the fake service and reads back what a sync
 * left in the database. A shape becomes JSON, the JSON a file, and the file the account of a
 * FakeService, against which init-db then makes the database; SyncFixture runs these steps in that
 * order. The database helpers tell stored notes from queued ones by whether raw_note is null, so a
 * row falls into exactly one of the two sets.
 */
#include "sync_accounts.h"

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "service/ca_bundle.h"
#include "storage/config_storage.h"
#include "storage/note_storage.h"
#include "storage/sqlite_db.h"
#include "support/process.h"

namespace larkbox::test {

namespace {

// The USN doubles as the seed of the attachment's body, so notes of one notebook get different
// seeds and the same shape gives the same fixture each time. With a body_size of 0 the note has no
// "resources" key at all.
nlohmann::json make_note(const std::string& guid, const std::string& notebook, int usn, int body_size) {
    nlohmann::json note = {
        {"guid", guid},
        {"title", "Note " + guid},
        {"notebookGuid", notebook},
        {"usn", usn},
        {"content", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>" + guid + "</div></en-note>"}};
    if (body_size > 0)
        note["resources"] = nlohmann::json::array({{{"guid", "res-" + guid},
                                                    {"mime", "application/octet-stream"},
                                                    {"body_size", body_size},
                                                    {"body_seed", usn},
                                                    {"body_kind", "random"}}});
    return note;
}

}  // namespace

nlohmann::json make_account(const AccountShape& shape) {
    nlohmann::json account = {
        {"user", {{"id", 31}, {"username", "larkbox-user"}, {"name", "Larkbox User"}, {"shard", "s1"}}},
        {"notebooks", nlohmann::json::array({{{"guid", "nb-own"}, {"name", "Own"}, {"usn", 1}, {"default", true}}})},
        {"notes", nlohmann::json::array()},
        {"linked_notebooks", nlohmann::json::array()},
        {"extra_users", nlohmann::json::array({{{"id", 77}, {"username", "someone-else"}}})},
    };
    // The notebook has USN 1, so notes start at 2: three notes become n0000 to n0002 with USNs 2
    // to 4.
    for (int i = 0; i < shape.notes; ++i)
        account["notes"].push_back(make_note(fmt::format("n{:04}", i), "nb-own", i + 2, shape.body_size));
    // Shards start at s2 because s1 is the user's own. The share's stack and the stack inside its
    // notebook differ on purpose of telling them apart: a test can see which one was kept.
    for (int l = 0; l < shape.linked_notebooks; ++l) {
        const std::string nb = fmt::format("nb-shared-{}", l);
        nlohmann::json linked = {
            {"guid", fmt::format("ln-{}", l)},
            {"shareName", fmt::format("Shared {}", l)},
            {"username", "sharer"},
            {"shard", fmt::format("s{}", l + 2)},
            {"usn", 1},
            {"sharedNotebookGlobalId", fmt::format("share-{}", l)},
            {"stack", "From friends"},
            {"notebooks",
             nlohmann::json::array(
                 {{{"guid", nb}, {"name", fmt::format("Shared {}", l)}, {"stack", "Sharer's stack"}, {"usn", 1}}})},
            {"notes", nlohmann::json::array()}};
        // USNs start again at 2 in each linked notebook, apart from the own account's: the first
        // note of the second share is l1-000 with USN 2.
        for (int i = 0; i < shape.linked_notes; ++i)
            linked["notes"].push_back(make_note(fmt::format("l{}-{:03}", l, i), nb, i + 2, shape.body_size));
        account["linked_notebooks"].push_back(linked);
    }
    return account;
}

std::filesystem::path write_account(const nlohmann::json& account, const std::filesystem::path& folder) {
    const auto path = folder / "account.json";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before its path is handed on. The name is fixed: a second account written to the same folder
    // replaces the first.
    std::ofstream(path) << account.dump();
    return path;
}

void init_database(const FakeService& service, const std::filesystem::path& database) {
    ProcessOptions options;
    options.env = service.env();
    const ProcessResult r = run_larkbox({"init-db", "-d", database.string(), "--token", service.token()}, options);
    // Throwing stops the test during its setup, with the program's own error text, instead of
    // letting later checks fail on a database that was not made.
    if (r.exit_code != 0) throw std::runtime_error("init-db failed: " + r.err);
}

namespace {

// The condition is pasted into the SQL as it stands, so it has to be fixed text, as both callers
// pass.
std::set<std::string> guids_where(const std::filesystem::path& database, const char* condition) {
    auto db = storage::SqliteConnection::open_existing(database);
    storage::Statement query(db, std::string("SELECT guid FROM notes WHERE ") + condition);
    std::set<std::string> guids;
    while (query.step()) guids.insert(query.text(0));
    return guids;
}

}  // namespace

std::set<std::string> stored_note_guids(const std::filesystem::path& database) {
    return guids_where(database, "raw_note IS NOT NULL");
}

std::set<std::string> queued_note_guids(const std::filesystem::path& database) {
    return guids_where(database, "raw_note IS NULL");
}

std::string config_value(const std::filesystem::path& database, const std::string& name) {
    return storage::SqliteStorage(database).config().get_config_value(name);
}

int count_calls(const FakeService& service, const std::string& thrift_method) {
    int count = 0;
    for (const auto& request : service.requests())
        if (request.value("thrift_method", "") == thrift_method) ++count;
    return count;
}

// The empty path selects the branch of the other constructor that makes a new database.
SyncFixture::SyncFixture(const AccountShape& shape) : SyncFixture(make_account(shape), {}) {}

// Members are built in the order the header declares them, and each step needs the one before: the
// folder for the account file, the file for the service, the service for the environment and for
// init-db. Reordering the declarations would break this.
SyncFixture::SyncFixture(const nlohmann::json& account, const std::filesystem::path& existing_database)
    : service({"--account", write_account(account, dir.path()).string()}),
      environment(service),
      database(existing_database.empty() ? dir / "larkbox.db" : existing_database) {
    if (existing_database.empty()) init_database(service, database);
}

sync::EvernoteClientSync SyncFixture::client(int max_chunk_results) const {
    sync::EvernoteClientSync made("evernote", service.token(), 2, service::get_cafile_path(false), max_chunk_results);
    made.verify_token();
    return made;
}

}  // namespace larkbox::test
