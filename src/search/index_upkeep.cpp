/*
 * Brings the search index into step with the stored notes, by filling it anew or by redoing just
 * the notes it reports as stale. A full build sends raw rows through an IndexFeed: workers decode
 * them and split their words, while the calling thread reads rows, writes the index and moves the
 * progress bar. Either way the changes sit in one transaction that is committed last, so a stop
 * request that throws midway commits nothing.
 */
#include "search/index_upkeep.h"

#include <memory>

#include "common/interrupt.h"
#include "common/log.h"
#include "common/progress.h"
#include "common/thread_pool.h"
#include "search/index_feed.h"
#include "search/note_text.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/search_index.h"

namespace larkbox::search {

namespace {

Logger logger() { return get_logger("search"); }

// Below this many dead rows a rebuild would cost more than it saves.
constexpr std::int64_t MIN_DEAD_ROWS_FOR_REBUILD = 1000;

// A row that cannot be decoded loses its entry, so the index keeps no words from an earlier state
// of that note.
void index_row(const storage::NoteStorage& notes, storage::SearchIndex& index, const storage::StoredNoteRow& row) {
    auto note = notes.decode_note_row(row);
    if (note)
        index.put(row.guid, note->notebookGuid, note->active, search_document(*note));
    else
        index.remove(row.guid);
}

void refresh_stale(const storage::SqliteStorage& storage, storage::SearchIndex& index, const StopToken& stop) {
    const auto guids = index.stale_guids();
    if (guids.empty()) return;
    logger().info("Updating the search index for {} note(s)...", guids.size());
    const auto notes = storage.notes();
    ProgressBar bar(static_cast<std::int64_t>(guids.size()));
    storage::Transaction transaction(storage.db(), "updating the search index");
    for (const std::string& guid : guids) {
        stop.raise_if_requested();
        if (auto row = notes.find_note_row(guid))
            index_row(notes, index, *row);
        else
            index.remove(guid);
        bar.advance();
    }
    transaction.commit();
}

// Runs on a worker, so it touches neither the database nor the log: a failure travels back as text
// in an entry without a document. Guid and title then come from the row, as there is no note to
// take them from.
IndexEntry row_entry(const storage::StoredNoteRow& row) {
    std::string failure;
    if (auto note = storage::decode_note_blob(storage::as_bytes(row.raw_note), &failure)) return index_entry(*note);
    IndexEntry entry;
    entry.guid = row.guid;
    entry.title = row.title;
    entry.failure = std::move(failure);
    return entry;
}

void build_index(const storage::SqliteStorage& storage, storage::SearchIndex& index, const StopToken& stop) {
    const auto notes = storage.notes();
    const std::int64_t total = notes.get_notes_count(true) + notes.get_notes_count(false);
    logger().info("Indexing {} note(s) for search...", total);
    ProgressBar bar(total);
    storage::Transaction transaction(storage.db(), "building the search index");
    // Must stay inside the transaction, or an interrupted build would already have lost the old
    // index.
    index.recreate();
    // Declared before the feed so that it is destroyed after it: the feed's destructor waits for
    // jobs that still run on this pool.
    ThreadPool pool(index_workers());
    IndexFeed feed(pool, [&](IndexEntry& entry) {
        if (entry.document) {
            index.put(entry.guid, entry.notebook_guid, entry.active, *entry.document, std::move(entry.words));
        } else {
            storage::StoredNoteRow row;
            row.guid = entry.guid;
            row.title = entry.title;
            notes.log_corrupt_note(row, entry.failure);
            index.remove(entry.guid);
        }
        bar.advance();
    });
    for (storage::StoredNoteRow& row : notes.iter_all_note_rows()) {
        stop.raise_if_requested();
        const std::size_t bytes = row.raw_note.size();
        // The size was read first because this move empties the row. std::function needs a
        // copyable job, and a shared pointer lets copies share one blob.
        auto taken = std::make_shared<const storage::StoredNoteRow>(std::move(row));
        feed.add([taken] { return row_entry(*taken); }, bytes);
    }
    // The last notes are still queued when the rows run out; they must reach the sink before the
    // rebuild is closed and committed.
    feed.finish();
    index.finish_rebuild();
    transaction.commit();
    bar.finish();
}

}  // namespace

void rebuild_search_index(const storage::SqliteStorage& storage, const StopToken& stop) {
    storage::SearchIndex index(storage.db());
    build_index(storage, index, stop);
}

bool prepare_search_without_writing(const storage::SqliteStorage& storage, const StopToken& stop) {
    storage::SearchIndex index(storage.db());
    if (index.exists() && index.stale_guids().empty()) return false;
    // Has to come before the build, whose writes would otherwise go to the file's own tables.
    index.use_temporary_tables();
    build_index(storage, index, stop);
    return true;
}

void bring_search_index_up_to_date(const storage::SqliteStorage& storage, const StopToken& stop) {
    storage::SearchIndex index(storage.db());
    if (!index.exists()) return rebuild_search_index(storage, stop);
    const std::int64_t dead = index.dead_rows();
    // With 1500 dead rows, 1200 live ones lead to a rebuild and 40000 to a refresh; 900 dead rows
    // lead to a refresh whatever the live count.
    if (dead >= MIN_DEAD_ROWS_FOR_REBUILD && dead > index.live_rows()) return rebuild_search_index(storage, stop);
    refresh_stale(storage, index, stop);
}

}  // namespace larkbox::search
