/*
 * Sets the service's note counts beside the backup's, notebook by notebook, and reports whether
 * they match. compare_backup builds rows keyed by notebook guid in a fixed order: the backup's
 * notebook list, the account's own counts, the linked notebooks' counts, then the backup's note
 * counts. Later steps complete rows that earlier ones began, and throughout an absent service
 * count means unknown, while 0 means the service counts no notes there. comparison_json and
 * manage_verify present the finished result, the latter throwing when the two sides differ.
 */
#include "app/backup_verify.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "app/exit_status.h"
#include "app/open_database.h"
#include "app/sign_in.h"
#include "common/errors.h"
#include "common/log.h"
#include "edam_types.h"
#include "storage/config_storage.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/storage_errors.h"

namespace larkbox::app {

namespace {

using evernote::edam::LinkedNotebook;
using evernote::edam::NoteCollectionCounts;
using evernote::edam::NoteFilter;

const Logger log = get_logger("cli_app");

// Counts the service has for the notes of one linked notebook's notebook.
NoteCollectionCounts linked_counts(sync::EvernoteClientSync& client, const LinkedNotebook& l_notebook,
                                   const std::string& notebook_guid, const ConnectionOptions& connection) {
    const service::NotebookAuth auth = client.auth_linked_notebook(l_notebook.guid, notebook_guid);
    // A second client, because the counts must be asked with the token and shard of the linked
    // notebook rather than those of the account; backend, retries and CA file are carried over.
    sync::EvernoteClientSync shared(client.backend(), auth.token, connection.network_retry_count, client.cafile(), 1);
    shared.set_shard(auth.shard);
    NoteFilter filter;
    // The generated setter also marks this optional Thrift field as present; a plain assignment
    // would leave it out of the request, and the counts would not be narrowed to this notebook.
    filter.__set_notebookGuid(notebook_guid);
    return shared.note_store().findNoteCounts(filter, true);
}

// A guid missing from the reply gives 0, not an absent value, because the service did answer; the
// row can then agree with an empty backup notebook.
std::int64_t count_of(const NoteCollectionCounts& counts, const std::string& notebook_guid) {
    const auto it = counts.notebookCounts.find(notebook_guid);
    return it == counts.notebookCounts.end() ? 0 : it->second;
}

}  // namespace

// One unopened linked notebook is enough for a mismatch, even if every row agrees. Queued notes do
// not count towards agreement: 10 on the service against 8 stored and 2 queued still differs.
bool BackupComparison::agrees() const {
    return unopened.empty() && service_trash == backup_trash &&
           std::all_of(notebooks.begin(), notebooks.end(), [](const NotebookComparison& n) { return n.agrees(); });
}

BackupComparison compare_backup(const std::filesystem::path& database, const ConnectionOptions& connection) {
    const storage::SqliteStorage storage = get_storage(database);
    raise_on_old_database_version(storage);
    sync::EvernoteClientSync client =
        get_sync_client(storage.config().get_config_value(storage::CONFIG_AUTH_TOKEN),
                        storage.config().get_config_value(storage::CONFIG_BACKEND), connection.network_retry_count,
                        connection.use_system_ssl_ca, 1, false);
    log.info("Asking the service for its note counts...");

    BackupComparison result;
    // Rows start without a service count, so that after the requests the notebooks no reply
    // covered can be told from those counted as 0.
    std::map<std::string, NotebookComparison> rows;
    for (auto sequence = storage.notebooks().iter_notebooks(); const auto& notebook : sequence)
        rows[notebook.guid] = {notebook.guid, notebook.name, std::nullopt, std::nullopt, 0, 0};

    const NoteCollectionCounts own = client.note_store().findNoteCounts(NoteFilter(), true);
    result.service_trash = own.trashCount;
    // A notebook the backup does not list gets its row here, with a backup count of 0, so it shows
    // as a difference if the service counts notes in it.
    for (const auto& [guid, count] : own.notebookCounts) {
        auto& row = rows[guid];
        row.guid = guid;
        row.service = count;
    }

    const auto notebooks = storage.notebooks();
    for (const LinkedNotebook& l_notebook : client.linked_notebooks()) {
        try {
            // The lookup comes before the request, so a linked notebook the backup does not know
            // costs no sign-in. Both calls finish before the row is touched: when either throws,
            // the row keeps no service count. Exceptions other than the four caught below end the
            // whole comparison.
            const std::string notebook_guid = notebooks.get_notebook_by_linked_guid(l_notebook.guid).guid;
            const NoteCollectionCounts counts = linked_counts(client, l_notebook, notebook_guid, connection);
            auto& row = rows[notebook_guid];
            row.guid = notebook_guid;
            row.service = count_of(counts, notebook_guid);
            row.linked_notebook_guid = l_notebook.guid;
            if (row.name.empty()) row.name = l_notebook.shareName;
            // The trash total spans the account and each linked notebook opened: 3 of its own and
            // 2 in a shared one make 5.
            result.service_trash += counts.trashCount;
        } catch (const LinkedNotebookNotFoundError&) {
            result.unopened.push_back(
                fmt::format("{}: not in the backup yet (run larkbox sync)", l_notebook.shareName));
        } catch (const sync::LinkedNotebookNotListedError& e) {
            result.unopened.push_back(fmt::format("{}: {}", l_notebook.shareName, e.what()));
        } catch (const evernote::edam::EDAMNotFoundException&) {
            result.unopened.push_back(fmt::format("{}: not accessible", l_notebook.shareName));
        } catch (const evernote::edam::EDAMUserException& e) {
            result.unopened.push_back(
                fmt::format("{}: refused ({})", l_notebook.shareName, evernote::edam::to_string(e.errorCode)));
        }
    }
    // A linked notebook that could not be opened has no service count.
    for (auto& [guid, row] : rows)
        if (!row.service && !row.linked_notebook_guid) {
            // Looks for the linked notebook behind a row that still has no count. Marking the row
            // as linked keeps it from being given 0 here or in the loop over the stored counts, so
            // it stays unknown and is shown as "?".
            for (const LinkedNotebook& l_notebook : client.linked_notebooks()) {
                try {
                    if (notebooks.get_notebook_by_linked_guid(l_notebook.guid).guid == guid)
                        row.linked_notebook_guid = l_notebook.guid;
                } catch (const LinkedNotebookNotFoundError&) {
                }
            }
            if (!row.linked_notebook_guid) row.service = 0;  // the service no longer has it
        }

    // Comes last because the name and the 0 are only fallbacks for what the earlier steps left
    // open. Notes whose notebook appears in no other source still get a row here, with service 0,
    // so stored ones show up as a difference.
    const auto counts = storage.notes().count_by_notebook();
    for (const auto& [guid, count] : counts) {
        auto& row = rows[guid];
        row.guid = guid;
        row.backup = count.stored;
        row.queued = count.queued;
        if (row.name.empty()) row.name = std::string(storage::UNKNOWN_NOTEBOOK_NAME);
        if (!row.service && !row.linked_notebook_guid) row.service = 0;
    }
    result.backup_trash = storage.notes().get_notes_count(false);
    result.single_notebook = own.notebookCounts.size() == 1 && client.linked_notebooks().empty();
    // The rows are moved out, so the map must not be read after this loop; the sort then replaces
    // its guid order with order by name.
    for (auto& [guid, row] : rows) result.notebooks.push_back(std::move(row));
    std::sort(result.notebooks.begin(), result.notebooks.end(),
              [](const NotebookComparison& a, const NotebookComparison& b) { return a.name < b.name; });
    return result;
}

// An unknown service count becomes null rather than 0, so the receiver can tell it from an empty
// notebook.
nlohmann::json comparison_json(const BackupComparison& comparison) {
    nlohmann::json notebooks = nlohmann::json::array();
    for (const NotebookComparison& n : comparison.notebooks)
        notebooks.push_back({{"guid", n.guid},
                             {"name", n.name},
                             {"linked", n.linked_notebook_guid.has_value()},
                             {"service", n.service ? nlohmann::json(*n.service) : nlohmann::json()},
                             {"backup", n.backup},
                             {"queued", n.queued},
                             {"agrees", n.agrees()}});
    return {{"agrees", comparison.agrees()},
            {"notebooks", notebooks},
            {"trash", {{"service", comparison.service_trash}, {"backup", comparison.backup_trash}}},
            {"unopened", comparison.unopened},
            {"single_notebook", comparison.single_notebook}};
}

// Returns normally only when both sides agree; otherwise it throws after the table and warnings
// are logged, so the user sees the details the error message refers to.
void manage_verify(const std::filesystem::path& database, const ConnectionOptions& connection) {
    const BackupComparison comparison = compare_backup(database, connection);
    log.info("{:<40} {:>8} {:>8} {:>8}", "Notebook", "Service", "Backup", "Queued");
    for (const NotebookComparison& n : comparison.notebooks)
        log.info("{:<40} {:>8} {:>8} {:>8}{}", n.linked_notebook_guid ? n.name + " (linked)" : n.name,
                 n.service ? std::to_string(*n.service) : std::string("?"), n.backup, n.queued,
                 n.agrees() ? "" : "  <- differs");
    log.info("{:<40} {:>8} {:>8}", "Trash", comparison.service_trash, comparison.backup_trash);
    for (const std::string& unopened : comparison.unopened)
        log.warning("Linked notebook {}; its notes could not be counted.", unopened);
    // Only a warning: it does not change the verdict, so a run may log it and still succeed.
    if (comparison.single_notebook)
        log.warning(
            "The service shows this sign-in a single notebook and no shared ones: if the account has more, the "
            "consumer key may be limited to one notebook, and the rest is not backed up; sign in again with a key "
            "of full access (--api-data).");
    if (comparison.agrees()) {
        log.info("The backup holds every note the service counts.");
        return;
    }
    throw ProgramTerminatedError(
        "The backup and the service count different notes (see the table above); run larkbox sync, then verify "
        "again.",
        EXIT_VERIFY_MISMATCH);
}

}  // namespace larkbox::app
