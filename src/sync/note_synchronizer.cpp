/*
 * Brings the local backup up to date with the account. Chunks of the user's own store come first,
 * then those of each linked notebook; they store notebooks and only queue notes, and the download
 * afterwards works from that queue, which may also hold notes of earlier runs. Tasks and reminders
 * follow if asked for. Each stream saves its position after a chunk has been applied, so a run
 * that breaks off repeats a chunk at worst and does not skip one. The counters gather over all
 * steps until the final report.
 */
#include "sync/note_synchronizer.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "common/log.h"
#include "common/progress.h"
#include "storage/config_storage.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/reminders_storage.h"
#include "storage/storage_errors.h"
#include "storage/tasks_storage.h"
#include "sync/note_download.h"

namespace larkbox::sync {

namespace {

using evernote::edam::LinkedNotebook;
using evernote::edam::Notebook;
using evernote::edam::SyncChunk;

Logger logger() { return get_logger("note_synchronizer"); }

// Text that is no number, or one out of range, makes std::stoll throw, which ends the sync instead
// of starting from a made-up position.
std::int64_t config_integer(const storage::SqliteStorage& storage, std::string_view name) {
    return std::stoll(storage.config().get_config_value(name));
}

// The position just past a timestamp; the largest one stays put rather than
// wrapping to a negative position that would read the whole history again.
std::int64_t position_after(std::int64_t timestamp) {
    return timestamp == std::numeric_limits<std::int64_t>::max() ? timestamp : timestamp + 1;
}

// Falls back to the bare guid when the service no longer lists the share, so a log line can be
// written in either case.
std::string linked_notebook_text(EvernoteClientSync& client, const std::string& l_guid) {
    for (const LinkedNotebook& l_notebook : client.linked_notebooks())
        if (l_notebook.guid == l_guid) return fmt::format("'{}' [{}]", l_notebook.shareName, l_guid);
    return fmt::format("[{}]", l_guid);
}

}  // namespace

// The worker is built from the member stop_, not from the parameter that was moved away, so stop_
// has to be declared before note_worker_ in the class.
NoteSynchronizer::NoteSynchronizer(EvernoteClientSync& note_client, storage::SqliteStorage note_storage,
                                   int max_download_workers, std::int64_t download_cache_memory_limit,
                                   bool include_tasks, StopToken stop)
    : note_client_(note_client),
      storage_(std::move(note_storage)),
      max_download_workers_(max_download_workers),
      include_tasks_(include_tasks),
      stop_(std::move(stop)),
      note_worker_(note_client.token() ? note_client.token()->raw : std::string(), note_client.backend(),
                   note_client.network_error_retry_count(), note_client.max_chunk_results(),
                   download_cache_memory_limit, note_client.cafile(), stop_) {
    // Workers' clients take the watch when they are built, so it is set before any download can
    // build one.
    note_worker_.set_service_watch(note_client.service_watch());
}

SyncOutcome NoteSynchronizer::sync() {
    const std::string local_user = storage_.config().get_config_value(storage::CONFIG_USER);
    const std::string& remote_user = note_client_.user();
    // Compared before anything is written, so a backup of one user is never mixed with the account
    // of another.
    if (local_user != remote_user) throw WrongAuthUserError(local_user, remote_user);

    logger().info("Syncing user notebooks...");
    sync_user_notebooks();

    if (!note_client_.linked_notebooks().empty()) {
        logger().info("Syncing linked notebooks...");
        for (const LinkedNotebook& l_notebook : note_client_.linked_notebooks()) {
            stop_.raise_if_requested();
            sync_linked_notebook(l_notebook);
        }
    }

    const auto queue = storage_.notes().get_notes_for_sync();
    counters_.notes_queued = static_cast<std::int64_t>(queue.size());
    logger().info("{} note(s) to download...", queue.size());
    SyncOutcome outcome;
    outcome.notes_queued = counters_.notes_queued;
    if (!queue.empty()) {
        // These steps depend on each other: authorization fills linked_notebooks_auth_, and the
        // filter keeps only notes with an entry there. The download looks the entry up with at(),
        // which would throw for a linked note without one.
        authorize_linked_notebooks(queue);
        const auto downloadable = without_unreachable_notes(queue);
        note_worker_.expect_notes(downloadable);
        // Declared outside the try and filled by reference, so notes stored or failed before an
        // error are still known in the handler, and their failure counts are kept on both paths.
        DownloadResult downloaded;
        try {
            if (!downloadable.empty())
                download_notes(downloadable, linked_notebooks_auth_, note_worker_, storage_.notes(),
                               max_download_workers_, downloaded, stop_);
        } catch (...) {
            keep_failure_counts(downloaded);
            throw;
        }
        keep_failure_counts(downloaded);
        // Only what was stored counts: a skipped note is still waiting.
        counters_.updated_or_added_notes = downloaded.stored;
        outcome.notes_stored = downloaded.stored;
        outcome.notes_failed = static_cast<std::int64_t>(downloaded.failed.size());
        // Counts everything still queued, not just failures. With 10 queued, 2 of them in a closed
        // share, 7 stored and 1 failed, 3 are waiting.
        outcome.notes_waiting = outcome.notes_queued - outcome.notes_stored;
    }

    if (include_tasks_) {
        logger().info("Syncing tasks...");
        sync_tasks();
    }
    report();
    return outcome;
}

void NoteSynchronizer::sync_user_notebooks() {
    const std::int64_t remote_usn = note_client_.get_remote_usn();
    std::int64_t local_usn = config_integer(storage_, storage::CONFIG_USN);
    if (remote_usn == local_usn) {
        logger().info("User notebooks are up to date, nothing to sync!");
        return;
    }
    if (remote_usn < local_usn) {
        // The account's history is shorter than the one this file saw (a
        // restored or rebuilt account): paging on from the stored mark would
        // miss every change below it, so the account is read again in full.
        logger().warning("The service's update count {} is below the stored {}; syncing the account from the start.",
                         remote_usn, local_usn);
        local_usn = 0;
    }
    // The bar measures update counts, not notes. From a stored 120 to a remote 300 its length is
    // 180; a chunk ending at 200 advances it by 80 and one ending at 300 by the other 100.
    ProgressBar bar(remote_usn - local_usn);
    std::int64_t previous = local_usn;
    note_client_.iter_sync_chunks(static_cast<std::int32_t>(local_usn), [&](const SyncChunk& chunk) {
        // The chunk is applied before its mark is saved. The other way round, a failure in between
        // would leave changes that no later run asks for.
        process_chunk(chunk);
        if (chunk.__isset.chunkHighUSN) {
            // After a restart from zero the first save lowers the stored mark, so a full read that
            // is interrupted goes on from there in the next run.
            storage_.config().set_config_value(storage::CONFIG_USN, std::to_string(chunk.chunkHighUSN));
            bar.advance(chunk.chunkHighUSN - previous);
            previous = chunk.chunkHighUSN;
        }
        // Looked at only after the save, so a stop does not throw away the chunk just finished.
        stop_.raise_if_requested();
    });
}

void NoteSynchronizer::sync_linked_notebook(const LinkedNotebook& l_notebook) {
    const auto notebooks = storage_.notebooks();
    // Each linked notebook has a position of its own, independent of the account's.
    const std::int64_t local_usn = notebooks.get_linked_notebook_usn(l_notebook.guid);
    note_client_.iter_linked_notebook_sync_chunks(
        l_notebook, static_cast<std::int32_t>(local_usn), [&](const SyncChunk& given) {
            // The chunk arrives const, and both the stacks and the note lists are changed before
            // it is processed, hence the copy.
            SyncChunk chunk = given;
            for (Notebook& notebook : chunk.notebooks) {
                // Shown under the stack the user gave the share, not the sharer's.
                if (l_notebook.__isset.stack)
                    notebook.__set_stack(l_notebook.stack);
                else {
                    // Text and presence flag are both reset, so the sharer's stack shows through
                    // neither; process_chunk below stores the notebook in this form.
                    notebook.stack.clear();
                    notebook.__isset.stack = false;
                }
                notebooks.add_linked_notebook(l_notebook, notebook);
            }
            // Must come before process_chunk, which deletes and queues whatever the chunk still
            // lists.
            skip_notes_of_own_guid(chunk, l_notebook);
            process_chunk(chunk);
            if (chunk.__isset.chunkHighUSN) notebooks.set_linked_notebook_usn(l_notebook.guid, chunk.chunkHighUSN);
            stop_.raise_if_requested();
        });
}

void NoteSynchronizer::skip_notes_of_own_guid(SyncChunk& chunk, const LinkedNotebook& l_notebook) const {
    // Guids are unique within a store, not across the stores of several
    // accounts: a share must never replace or remove a note of one's own.
    const auto notes = storage_.notes();
    // The predicate runs once per note, so each dropped note is warned about once.
    std::erase_if(chunk.notes, [&](const evernote::edam::Note& note) {
        const auto own = notes.find_own_note(note.guid);
        if (!own) return false;
        logger().warning(
            "Note '{}' [{}] of linked notebook '{}' [{}] has the guid of the note '{}' in notebook '{}'; that note is "
            "kept and the shared one is skipped.",
            note.title, note.guid, l_notebook.shareName, l_notebook.guid, own->title, own->notebook_name);
        return true;
    });
    // Deletions get the same check without a warning: a guid deleted in the share's store says
    // nothing about the user's own note.
    std::erase_if(chunk.expungedNotes, [&](const std::string& guid) { return notes.find_own_note(guid).has_value(); });
}

void NoteSynchronizer::process_chunk(const SyncChunk& chunk) {
    // Deletions go first, so an item that one chunk lists as both deleted and present ends up
    // stored.
    expunge(chunk);
    if (!chunk.notebooks.empty()) {
        storage_.notebooks().add_notebooks(chunk.notebooks);
        counters_.updated_or_added_notebooks += static_cast<std::int64_t>(chunk.notebooks.size());
    }
    if (!chunk.notes.empty()) {
        // Notes are only queued here and not counted; sync() sets their counter from what the
        // download stored.
        storage_.notes().add_notes_for_sync(chunk.notes);
    }
}

void NoteSynchronizer::expunge(const SyncChunk& chunk) {
    // The counters count what left the backup: a first sync hears of
    // deletions of items it never held, and those removed nothing.
    if (!chunk.expungedNotebooks.empty())
        counters_.expunged_notebooks +=
            count_removed(storage_.notebooks().expunge_notebooks(chunk.expungedNotebooks), chunk.expungedNotebooks);
    if (!chunk.expungedNotes.empty())
        counters_.expunged_notes +=
            count_removed(storage_.notes().expunge_notes(chunk.expungedNotes), chunk.expungedNotes);
    if (!chunk.expungedLinkedNotebooks.empty()) expunge_linked_notebooks(chunk.expungedLinkedNotebooks);
}

// A linked notebook's guid differs from that of the notebook behind it, and the lookup by linked
// guid gives the latter. All lookups therefore come before the last call, which removes the linked
// notebooks themselves. A guid with no notebook here does not end the loop.
void NoteSynchronizer::expunge_linked_notebooks(const std::vector<std::string>& guids) {
    const auto notebooks = storage_.notebooks();
    for (const std::string& guid : guids) {
        try {
            const Notebook notebook = notebooks.get_notebook_by_linked_guid(guid);
            counters_.expunged_notebooks += notebooks.expunge_notebooks({notebook.guid});
            // Added without count_removed, because the service reported only the linked notebook
            // and there is no list of notes to compare with.
            counters_.expunged_notes += storage_.notes().expunge_notes_by_notebook(notebook.guid);
        } catch (const LinkedNotebookNotFoundError&) {
            // Never stored here: only its pair row, if any, goes.
        }
    }
    counters_.expunged_linked_notebooks += count_removed(notebooks.expunge_linked_notebooks(guids), guids);
}

void NoteSynchronizer::expunge_tasks(const std::vector<std::string>& task_ids,
                                     const std::vector<std::string>& reminder_ids) {
    if (!task_ids.empty())
        counters_.expunged_tasks += count_removed(storage_.tasks().expunge_tasks(task_ids), task_ids);
    if (!reminder_ids.empty())
        counters_.expunged_reminders +=
            count_removed(storage_.reminders().expunge_reminders(reminder_ids), reminder_ids);
}

void NoteSynchronizer::keep_failure_counts(const DownloadResult& downloaded) const {
    const auto notes = storage_.notes();
    // Success wipes a note's count of failed runs, so only failures in a row add up. Refused notes
    // and notes the run did not get to are in neither list, and their counts stay as they were.
    notes.forget_failed_downloads(downloaded.stored_guids);
    std::vector<std::string> failed;
    for (const auto& note : downloaded.failed) failed.push_back(note.guid);
    notes.record_failed_downloads(failed);
    for (const auto& note : downloaded.failed) {
        // The queue entry holds the count from before this run, hence the one added. A note that
        // comes in with 2 reaches 3 and is warned about; the next run reads 3 and gives it a
        // single attempt.
        const std::int64_t runs = note.failed_runs + 1;
        if (runs >= REPEATED_FAILURE_RUNS)
            logger().warning("Note '{}' [{}] has failed to download in {} sync runs in a row; later runs try it once "
                             "each, after every other note.",
                             note.title, note.guid, runs);
    }
}

std::int64_t NoteSynchronizer::count_removed(std::int64_t removed, const std::vector<std::string>& reported) {
    // Keeps the gap between reported and removed. For 5 reported and 2 removed, 3 go to
    // deletions_not_held_ and 2 are returned for the caller's counter; the floor of zero keeps a
    // larger removal from lowering the total.
    deletions_not_held_ += std::max<std::int64_t>(0, static_cast<std::int64_t>(reported.size()) - removed);
    return removed;
}

void NoteSynchronizer::authorize_linked_notebooks(const std::vector<storage::NoteForSync>& queue) {
    // A set, so a share with many queued notes is asked for access once.
    std::set<std::string> linked_guids;
    for (const auto& note : queue)
        if (note.linked_notebook_guid) linked_guids.insert(*note.linked_notebook_guid);
    if (linked_guids.empty()) return;
    logger().info("Requesting access to {} linked notebook(s)...", linked_guids.size());
    const auto notebooks = storage_.notebooks();
    for (const std::string& l_guid : linked_guids) {
        if (note_client_.found_inaccessible(l_guid)) {
            // Warned about while paging; asking again would only fail again.
            logger().info("Notes of linked notebook {} stay queued for a later sync.",
                          linked_notebook_text(note_client_, l_guid));
            continue;
        }
        // One share that is gone or closed must not hold back the rest of
        // the account: its notes wait for a run in which it opens again.
        try {
            // Access is requested with the local notebook's guid as well, so a share without a
            // stored notebook cannot be opened and its notes wait. Only the errors handled below
            // are limited to one share; others, such as a rate limit, pass through and end the
            // sync.
            const Notebook notebook = notebooks.get_notebook_by_linked_guid(l_guid);
            linked_notebooks_auth_[l_guid] = note_client_.auth_linked_notebook(l_guid, notebook.guid);
        } catch (const LinkedNotebookNotFoundError&) {
            logger().warning("No local notebooks found for linked notebook {}; its notes stay queued for a later sync.",
                             l_guid);
        } catch (const LinkedNotebookNotListedError& e) {
            logger().warning("{}; its notes stay queued for a later sync.", e.what());
        } catch (const evernote::edam::EDAMNotFoundException&) {
            logger().warning("Linked notebook {} is not accessible; its notes stay queued for a later sync.",
                             linked_notebook_text(note_client_, l_guid));
        } catch (const evernote::edam::EDAMUserException& e) {
            logger().warning("Linked notebook {} refused access ({}); its notes stay queued for a later sync.",
                             linked_notebook_text(note_client_, l_guid), evernote::edam::to_string(e.errorCode));
        }
    }
}

std::vector<storage::NoteForSync> NoteSynchronizer::without_unreachable_notes(
    const std::vector<storage::NoteForSync>& queue) const {
    std::vector<storage::NoteForSync> reachable;
    reachable.reserve(queue.size());
    // Keeps the queue's order. Notes left out here remain in storage and still count as queued in
    // the outcome.
    for (const auto& note : queue)
        if (!note.linked_notebook_guid || linked_notebooks_auth_.count(*note.linked_notebook_guid))
            reachable.push_back(note);
    return reachable;
}

void NoteSynchronizer::sync_tasks() {
    std::int64_t position = config_integer(storage_, storage::CONFIG_LAST_CONNECTION_TASKS);
    // Moves the position forward only. From 100, batches ending at 150, 150 and 180 write 150 and
    // 180; the repeated value costs no write, and a lower one cannot set the next run back.
    const auto save_position = [&](std::int64_t value) {
        if (value <= position) return;
        position = value;
        storage_.config().set_config_value(storage::CONFIG_LAST_CONNECTION_TASKS, std::to_string(value));
    };
    // Stays empty when no batch arrives, and then the stored position is left alone.
    std::optional<std::int64_t> newest;
    // The number of batches is not known beforehand, so the bar gets no total.
    ProgressBar bar(std::nullopt);
    const bool reported_end = note_client_.iter_sync_chunks_v2(position, [&](const SyncChunkV2& chunk) {
        // As with note chunks, deletions are applied before additions.
        expunge_tasks(chunk.expunged_tasks, chunk.expunged_reminders);
        if (!chunk.tasks.empty()) {
            storage_.tasks().add_tasks(chunk.tasks);
            counters_.updated_or_added_tasks += static_cast<std::int64_t>(chunk.tasks.size());
        }
        if (!chunk.reminders.empty()) {
            storage_.reminders().add_reminders(chunk.reminders);
            counters_.updated_or_added_reminders += static_cast<std::int64_t>(chunk.reminders.size());
        }
        // Items of this timestamp may still follow in the next batch: until
        // the stream says it has sent everything, the next run reads this
        // timestamp again (items are upserts, so nothing is doubled).
        save_position(chunk.last_timestamp);
        newest = std::max(newest.value_or(0), chunk.last_timestamp);
        bar.advance();
        stop_.raise_if_requested();
    });
    // Steps past the newest timestamp only once the stream has reported its end: 180 becomes 181.
    // A stop or an error leaves by exception before this line, so 180 stays and is read again. At
    // the largest timestamp the value does not change and nothing is written.
    if (reported_end && newest) save_position(position_after(*newest));
}

// Reached only at the end of a sync that ran through; one that ends in an exception logs no
// summary.
void NoteSynchronizer::report() const {
    const SyncCounters& c = counters_;
    const std::pair<const char*, std::int64_t> lines[] = {
        {"Updated or added notebooks", c.updated_or_added_notebooks},
        {"Updated or added notes", c.updated_or_added_notes},
        {"Updated or added tasks", c.updated_or_added_tasks},
        {"Updated or added reminders", c.updated_or_added_reminders},
        {"Expunged notebooks", c.expunged_notebooks},
        {"Expunged linked notebooks", c.expunged_linked_notebooks},
        {"Expunged notes", c.expunged_notes},
        {"Expunged tasks", c.expunged_tasks},
        {"Expunged reminders", c.expunged_reminders},
    };
    // Zero counts are left out of these lines, while the summary below prints its counters
    // whatever their value.
    for (const auto& [msg, count] : lines)
        if (count > 0) logger().info("{}: {}", msg, count);
    if (deletions_not_held_ > 0)
        logger().info("The service reported {} deletion(s) of items this backup never held; nothing stored was "
                      "removed for them.",
                      deletions_not_held_);
    // Values are matched to the placeholders by position, so a new counter has to go in at the
    // same place in the text and in the arguments.
    logger().info("Sync summary: notes_queued={}, updated_or_added_notebooks={}, updated_or_added_notes={}, "
                  "updated_or_added_tasks={}, updated_or_added_reminders={}, expunged_notebooks={}, "
                  "expunged_linked_notebooks={}, expunged_notes={}, expunged_tasks={}, expunged_reminders={}",
                  c.notes_queued, c.updated_or_added_notebooks, c.updated_or_added_notes, c.updated_or_added_tasks,
                  c.updated_or_added_reminders, c.expunged_notebooks, c.expunged_linked_notebooks, c.expunged_notes,
                  c.expunged_tasks, c.expunged_reminders);
}

}  // namespace larkbox::sync
