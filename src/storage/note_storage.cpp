/*
 * Reads and writes the notes table and the tables beside it: kept copies, sizes, failure counts
 * and the search index. A note is queued by writing a row without a blob, after its old blob has
 * been copied to notes_kept; storing the download fills the blob and deletes that copy. Readers
 * such as note_keys and find_note_row combine stored rows with kept copies whose row in notes
 * still has no blob, so a note turns up once. Sequences are lazy and pull one row per item. Side
 * tables may be absent, so they are created or looked up before a statement names them.
 */
#include "storage/note_storage.h"

#include <algorithm>
#include <tuple>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/log_format.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"

namespace larkbox::storage {

namespace {

using evernote::edam::Note;

Logger logger() { return get_logger("note_storage"); }

// Kept copies that count: those of notes still waiting for their update.
constexpr const char* KEPT_WAITING = "notes_kept JOIN notes ON notes.guid = notes_kept.guid AND notes.raw_note IS NULL";

// One table's stored notes by guid. A blob value is read straight into the
// row's own memory; any other value (a damaged row) as the query gives it, to
// be reported as corrupt when it fails to decode.
class BlobRowSource {
public:
    // The length and value columns exclude each other: a 5-byte blob gives 5 and NULL, a text
    // value gives NULL and the text itself. find() tells the two cases apart by the length, and
    // the query itself does not carry the bytes of a proper blob.
    BlobRowSource(std::shared_ptr<SqliteConnection> db, const std::string& table, std::string_view condition)
        : query_(db, fmt::format("SELECT title, guid, rowid, IIF(typeof(raw_note) = 'blob', length(raw_note), NULL), "
                                 "IIF(typeof(raw_note) = 'blob', NULL, raw_note) "
                                 "FROM {} WHERE guid = ? {}",
                                 table, condition)),
          blobs_(std::move(db), table, "raw_note") {}

    std::optional<StoredNoteRow> find(const std::string& guid) {
        // SQLite refuses to bind to a statement that is still standing on a row, which is where an
        // exception in an earlier call could have left this one.
        query_.reset();
        query_.bind(1, guid);
        if (!query_.step()) return std::nullopt;
        StoredNoteRow row{query_.text(1), query_.text(0), {}};
        if (!query_.is_null(3)) {
            row.raw_note = blobs_.read(query_.integer(2), static_cast<std::size_t>(query_.integer(3)));
        } else {
            const auto value = query_.blob(4);
            row.raw_note.assign(reinterpret_cast<const char*>(value.data()), value.size());
        }
        // Ends the read here, so no cursor stays open on the table until the next call.
        query_.reset();
        return row;
    }

private:
    // Must stay declared before blobs_: members are initialised in this order, and the constructor
    // copies db for the query before it moves it into the reader.
    Statement query_;
    BlobColumnReader blobs_;
};

void log_kept_copy_used(const StoredNoteRow& row) {
    logger().info("Note '{}' [{}] is waiting for its update to download; its previous copy is used", row.title,
                  row.guid);
}

bool has_table(const std::shared_ptr<SqliteConnection>& db, const char* name) {
    Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.bind(1, name);
    return query.step();
}

}  // namespace

// Asked anew on each call, because add_notes_for_sync can create the table during the life of the
// connection. SQLite cannot prepare a statement that names a missing table, so callers check this
// before they mention notes_kept.
bool NoteStorage::has_kept_copies_table() const {
    Statement query(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notes_kept'");
    return query.step();
}

// Content of 1000 bytes with resources of 200 and 300 gives 1500. The figures are the sizes the
// note states, so a note whose bodies have not been fetched can be measured too.
std::int64_t get_note_size(const Note& note) {
    std::int64_t size = note.contentLength;
    for (const auto& resource : note.resources) size += resource.data.size;
    return size;
}

void NoteStorage::add_notes_for_sync(const std::vector<Note>& notes) const {
    for (const Note& note : notes) logger().debug("Scheduling note for sync {}", log_format_note(note));
    // Opened before the tables are created, so that the kept copies, the emptied rows and the
    // sizes are committed together. A row that lost its blob without its copy being saved would
    // leave the note with no readable content.
    Transaction transaction(db_, "queueing notes for download");
    db_->execute_script(NOTES_KEPT_TABLE, "queueing notes for download");
    db_->execute_script(NOTE_SIZES_TABLE, "queueing notes for download");
    Statement size(db_, "REPLACE INTO note_sizes(guid, size) VALUES (?, ?)");
    // A size left from an earlier queueing describes an older state of the note, so it is removed
    // when the new one brings none.
    Statement no_size(db_, "DELETE FROM note_sizes WHERE guid = ?");
    // A note already waiting keeps the copy it had kept before.
    Statement keep(db_, "REPLACE INTO notes_kept(guid, title, notebook_guid, is_active, raw_note) "
                        "SELECT guid, title, notebook_guid, is_active, raw_note FROM notes WHERE guid = ? "
                        "AND raw_note IS NOT NULL");
    // REPLACE deletes the old row and writes a fresh one, so the columns not named here, raw_note
    // among them, do not carry over.
    Statement insert(db_, "REPLACE INTO notes(guid, title, notebook_guid) VALUES (?, ?, ?)");
    for (const Note& note : notes) {
        // Has to run before the insert, which wipes the blob it copies. If a guid occurs twice in
        // the list, the second round finds raw_note already NULL, selects nothing and leaves the
        // copy from the first round in place.
        keep.bind(1, note.guid).run();
        insert.bind(1, note.guid).bind(2, note.title).bind(3, note.notebookGuid).run();
        if (note.__isset.contentLength)
            size.bind(1, note.guid).bind(2, get_note_size(note)).run();
        else
            no_size.bind(1, note.guid).run();
    }
    transaction.commit();
}

void NoteStorage::add_note(const Note& note) const { add_encoded_note(note, encode_note_blob(note)); }

// The blob is stored as given and is not checked against the note, so the caller must pass the
// encoding of this same note. The row, the removal of its kept copy and the search index change in
// one transaction, which keeps the index from describing content that was not stored.
void NoteStorage::add_encoded_note(const Note& note, const std::string& blob, const SearchDocument* document) const {
    logger().debug("Adding/updating note {}", log_format_note(note));
    const bool has_kept = has_kept_copies_table();
    SearchIndex index(db_);
    Transaction transaction(db_, "storing notes");
    Statement(db_, "REPLACE INTO notes(guid, title, notebook_guid, is_active, raw_note) VALUES (?, ?, ?, ?, ?)")
        .bind(1, note.guid)
        .bind(2, note.title)
        .bind(3, note.notebookGuid)
        .bind(4, note.active)
        .bind_blob(5, as_bytes(blob))
        .run();
    // The new blob takes over from the previous copy, which is no longer needed as a fallback.
    if (has_kept) Statement(db_, "DELETE FROM notes_kept WHERE guid = ?").bind(1, note.guid).run();
    // With a document the index is brought up to date at once; without one the note is only
    // marked, and its text is left to be indexed later.
    if (index.exists()) {
        if (document)
            index.put(note.guid, note.notebookGuid, note.active, *document);
        else
            index.mark_stale(note.guid, note.notebookGuid, note.active);
    }
    transaction.commit();
    logger().debug("Added note [{}]", note.guid);
}

// The statement must be standing on a row and have columns called title, guid and raw_note; they
// are found by name, so their order is free. Decodes from the statement's own memory, without
// building a StoredNoteRow first.
std::optional<Note> NoteStorage::decode_row_note(const Statement& row) const {
    std::string failure;
    auto note = decode_note_blob(row.blob(row.column_index("raw_note")), &failure);
    if (!note)
        log_corrupt_record(logger(),
                           fmt::format("Note '{}' [{}] is corrupt", row.text(row.column_index("title")),
                                       row.text(row.column_index("guid"))),
                           failure);
    return note;
}

// Gathers stored rows first and then kept copies, flagged so that callers know which table holds
// the blob. No guid comes from both queries, since the second takes only notes whose row has no
// blob.
std::vector<NoteStorage::RowKey> NoteStorage::note_keys(const std::string& notebook_guid) const {
    // Only the small guid/title pairs are sorted; ordering the blob rows in
    // SQL would make SQLite copy every blob into a temporary sort table.
    std::vector<RowKey> keys;
    Statement pairs(db_, "SELECT guid, title FROM notes WHERE notebook_guid = ? AND is_active = 1 "
                         "AND raw_note IS NOT NULL");
    pairs.bind(1, notebook_guid);
    while (pairs.step()) keys.push_back({pairs.text(0), pairs.text(1)});
    if (has_kept_copies_table()) {
        // Filters on the notebook saved with the copy, not on the one in the queued row. A note
        // moved from notebook A to B is therefore still listed under A until its update has been
        // stored.
        Statement kept(db_, std::string("SELECT notes_kept.guid, notes_kept.title FROM ") + KEPT_WAITING +
                                " WHERE notes_kept.notebook_guid = ? AND notes_kept.is_active = 1");
        kept.bind(1, notebook_guid);
        while (kept.step()) keys.push_back({kept.text(0), kept.text(1), true});
    }
    // Notes of one title by guid: the export names the first of them plainly
    // and numbers the others, so their order must not change with the order
    // in which they were stored.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        // Plain string comparison puts capitals ahead of small letters: "Zoo" comes before
        // "apple". Two notes titled "Plan" with guids "a1" and "b2" always come out in that order.
        return std::tie(a.title, a.guid) < std::tie(b.title, b.guid);
    });
    return keys;
}

// The list of keys is fixed when this is called, while each blob is read only when its item is
// pulled. Notes stored after the call are not picked up by the sequence.
LazySequence<StoredNoteRow> NoteStorage::iter_note_rows(const std::string& notebook_guid, BlobWanted wanted) const {
    std::vector<RowKey> keys = note_keys(notebook_guid);
    const bool has_kept = std::any_of(keys.begin(), keys.end(), [](const RowKey& key) { return key.kept; });
    auto source = std::make_shared<BlobRowSource>(db_, "notes", "AND raw_note IS NOT NULL");
    // Built only if some key needs it. A kept key proves that the table exists, so the lambda can
    // follow the null pointer case by the flag alone.
    auto kept_source = has_kept ? std::make_shared<BlobRowSource>(db_, "notes_kept", "") : nullptr;
    size_t next = 0;
    return LazySequence<StoredNoteRow>(
        [source, kept_source, keys = std::move(keys), next, wanted = std::move(wanted)]() mutable
        -> std::optional<StoredNoteRow> {
            while (next < keys.size()) {
                const RowKey& key = keys[next++];
                // An unwanted note still yields an item, with guid and title but an empty blob, so
                // the caller sees the full order and can keep its numbering of equal titles.
                if (wanted && !wanted(key.guid)) return StoredNoteRow{key.guid, key.title, {}, true};
                std::optional<StoredNoteRow> row = (key.kept ? *kept_source : *source).find(key.guid);
                // The note was deleted or queued again after the keys were taken; it is passed
                // over and the walk goes on.
                if (!row) continue;
                if (key.kept) log_kept_copy_used(*row);
                return row;
            }
            return std::nullopt;
        });
}

// Both halves give title, guid, blob and flag in that order, which read_row and the readers of
// column 3 rely on. Titles are compared with ASCII case ignored, then exactly, then by guid:
// "banana", "apple", "Apple" come out as "Apple", "apple", "banana".
std::string NoteStorage::trash_query(bool with_blobs) const {
    std::string sql = fmt::format("SELECT title, guid, {}, 0 AS kept FROM notes WHERE is_active = 0 "
                                  "AND raw_note IS NOT NULL",
                                  with_blobs ? "raw_note" : "NULL");
    if (has_kept_copies_table())
        sql += fmt::format(" UNION ALL SELECT notes_kept.title, notes_kept.guid, {}, 1 FROM {} "
                           "WHERE notes_kept.is_active = 0",
                           with_blobs ? "notes_kept.raw_note" : "NULL", KEPT_WAITING);
    return sql + " ORDER BY title COLLATE NOCASE, title, guid";
}

LazySequence<StoredNoteRow> NoteStorage::iter_note_rows_trash(BlobWanted wanted) const {
    if (wanted) return iter_trash_rows_by_guid(std::move(wanted));
    // The lambda shares ownership of the statement, which must outlive this call and holds the
    // position between items.
    auto query = std::make_shared<Statement>(db_, trash_query(true));
    return LazySequence<StoredNoteRow>([query]() -> std::optional<StoredNoteRow> {
        if (!query->step()) return std::nullopt;
        StoredNoteRow row = read_row(*query);
        if (query->integer(3) != 0) log_kept_copy_used(row);
        return row;
    });
}

LazySequence<StoredNoteRow> NoteStorage::iter_trash_rows_by_guid(BlobWanted wanted) const {
    // The order from the query without blobs (sorting blob rows would copy
    // every blob into a temporary table); the blobs wanted one by one.
    auto keys = std::make_shared<Statement>(db_, trash_query(false));
    auto source = std::make_shared<BlobRowSource>(db_, "notes", "AND raw_note IS NOT NULL");
    auto kept_source = has_kept_copies_table() ? std::make_shared<BlobRowSource>(db_, "notes_kept", "") : nullptr;
    return LazySequence<StoredNoteRow>(
        [keys, source, kept_source, wanted = std::move(wanted)]() -> std::optional<StoredNoteRow> {
            while (keys->step()) {
                // The flag decides which table the blob comes from, because a waiting note has an
                // empty row in notes and its content only in notes_kept.
                const bool kept = keys->integer(3) != 0;
                StoredNoteRow key{keys->text(1), keys->text(0), {}, true};
                // Reported ahead of the test below, so use of a previous copy is logged even when
                // its blob is left out.
                if (kept) log_kept_copy_used(key);
                if (!wanted(key.guid)) return key;
                // A row that has gone since the key query started gives nothing here, and the loop
                // tries the next key.
                if (auto row = (kept ? *kept_source : *source).find(key.guid)) return row;
            }
            return std::nullopt;
        });
}

std::vector<std::string> NoteStorage::note_guids(const std::string& notebook_guid) const {
    std::vector<std::string> guids;
    for (RowKey& key : note_keys(notebook_guid)) guids.push_back(std::move(key.guid));
    return guids;
}

// Runs the same query as trash_titles and trash_note_names, so the lists agree position by
// position as long as the table does not change in between.
std::vector<std::string> NoteStorage::trash_guids() const {
    std::vector<std::string> guids;
    Statement query(db_, trash_query(false));
    while (query.step()) guids.push_back(query.text(1));
    return guids;
}

std::vector<std::string> NoteStorage::note_titles(const std::string& notebook_guid) const {
    std::vector<std::string> titles;
    for (RowKey& key : note_keys(notebook_guid)) {
        // Must come before the move below, which leaves key.title unspecified.
        if (key.kept) log_kept_copy_used({key.guid, key.title, {}});
        titles.push_back(std::move(key.title));
    }
    return titles;
}

std::vector<std::string> NoteStorage::trash_titles() const {
    std::vector<std::string> titles;
    Statement query(db_, trash_query(false));
    while (query.step()) {
        if (query.integer(3) != 0) log_kept_copy_used({query.text(1), query.text(0), {}});
        titles.push_back(query.text(0));
    }
    return titles;
}

std::vector<NoteName> NoteStorage::note_names(const std::string& notebook_guid) const {
    std::vector<NoteName> names;
    for (RowKey& key : note_keys(notebook_guid)) names.push_back({std::move(key.guid), std::move(key.title)});
    return names;
}

std::vector<NoteName> NoteStorage::trash_note_names() const {
    std::vector<NoteName> names;
    Statement query(db_, trash_query(false));
    while (query.step()) names.push_back({query.text(1), query.text(0)});
    return names;
}

// Active and trashed notes are not told apart, and leaving out ORDER BY spares SQLite from sorting
// rows that carry blobs. UNION ALL needs no removal of duplicates, because the two halves cover
// notes with a blob and notes without one.
LazySequence<StoredNoteRow> NoteStorage::iter_all_note_rows() const {
    std::string sql = "SELECT title, guid, raw_note FROM notes WHERE raw_note IS NOT NULL";
    if (has_kept_copies_table())
        sql += std::string(" UNION ALL SELECT notes_kept.title, notes_kept.guid, notes_kept.raw_note FROM ") +
               KEPT_WAITING;
    auto query = std::make_shared<Statement>(db_, sql);
    return LazySequence<StoredNoteRow>([query]() -> std::optional<StoredNoteRow> {
        if (!query->step()) return std::nullopt;
        return read_row(*query);
    });
}

// The row in notes wins if it has a blob; only then is the kept copy looked for. An unknown guid
// and a note queued without ever having been stored both give nullopt.
std::optional<StoredNoteRow> NoteStorage::find_note_row(const std::string& guid) const {
    Statement query(db_, "SELECT title, guid, raw_note FROM notes WHERE guid = ? AND raw_note IS NOT NULL");
    if (query.bind(1, guid).step()) return read_row(query);
    if (!has_kept_copies_table()) return std::nullopt;
    Statement kept(db_, std::string("SELECT notes_kept.title, notes_kept.guid, notes_kept.raw_note FROM ") +
                            KEPT_WAITING + " WHERE notes_kept.guid = ?");
    if (kept.bind(1, guid).step()) return read_row(kept);
    return std::nullopt;
}

// Takes the row's own bytes, not a statement, so it needs no open query. The failure text is
// filled by the decoder and is used only when no note comes back.
std::optional<Note> NoteStorage::decode_note_row(const StoredNoteRow& row) const {
    std::string failure;
    auto note = decode_note_blob(as_bytes(row.raw_note), &failure);
    if (!note) log_corrupt_note(row, failure);
    return note;
}

void NoteStorage::log_corrupt_note(const StoredNoteRow& row, const std::string& reason) const {
    log_corrupt_record(logger(), fmt::format("Note '{}' [{}] is corrupt", row.title, row.guid), reason);
}

// Expects title, guid and blob as columns 0, 1 and 2, and swaps the first two to fit
// StoredNoteRow. The bytes are copied because SQLite's pointer to them ends with the next step or
// reset.
StoredNoteRow NoteStorage::read_row(const Statement& row) {
    const auto blob = row.blob(2);
    return {row.text(1), row.text(0), std::string(reinterpret_cast<const char*>(blob.data()), blob.size())};
}

namespace {

// Turns rows into notes one at a time. The sequence gets a NoteStorage of its own on the same
// connection, so it does not depend on the caller's object staying alive. Rows and iterator are
// held by shared pointers, which keeps them paired if the lambda is copied or moved.
LazySequence<Note> decoded(const NoteStorage& store, LazySequence<StoredNoteRow> rows) {
    auto self = std::make_shared<NoteStorage>(store.db());
    auto source = std::make_shared<LazySequence<StoredNoteRow>>(std::move(rows));
    auto it = std::make_shared<LazySequence<StoredNoteRow>::iterator>();
    bool started = false;
    return LazySequence<Note>([self, source, it, started]() mutable -> std::optional<Note> {
        // The iterator advances at the start of the next pull, not before a note is returned, so a
        // row is not fetched until someone asks for it.
        if (!started) {
            *it = source->begin();
            started = true;
        } else {
            ++*it;
        }
        // A row that does not decode has been logged by decode_note_row and is skipped, so the
        // sequence can be shorter than the row list.
        for (; *it != source->end(); ++*it)
            if (auto note = self->decode_note_row(**it)) return note;
        return std::nullopt;
    });
}

}  // namespace

LazySequence<Note> NoteStorage::iter_notes(const std::string& notebook_guid) const {
    return decoded(*this, iter_note_rows(notebook_guid));
}

LazySequence<Note> NoteStorage::iter_notes_trash() const { return decoded(*this, iter_note_rows_trash()); }

// Unlike iter_notes, this gives an item for an unreadable row as well, so a caller can count the
// damage. With mark_corrupt the table is changed while the sequence is being pulled; a caller that
// stops early leaves the remaining rows unchecked and unmarked.
LazySequence<std::optional<Note>> NoteStorage::check_notes(bool mark_corrupt) const {
    // The walk goes over a list of row ids taken up front, so marking a row
    // (which changes the rows the query selects) cannot skip or repeat one.
    struct RowId {
        std::int64_t id;
        bool kept;
    };
    // A row id means something only together with its table: row 7 of notes and row 7 of
    // notes_kept are different notes, hence the flag beside each id.
    std::vector<RowId> row_ids;
    Statement ids(db_, "SELECT rowid FROM notes WHERE raw_note IS NOT NULL");
    while (ids.step()) row_ids.push_back({ids.integer(0), false});
    const bool has_kept = has_kept_copies_table();
    if (has_kept) {
        Statement kept(db_, std::string("SELECT notes_kept.rowid FROM ") + KEPT_WAITING);
        while (kept.step()) row_ids.push_back({kept.integer(0), true});
    }

    auto query = std::make_shared<Statement>(
        db_, "SELECT title, guid, raw_note FROM notes WHERE rowid = ? AND raw_note IS NOT NULL");
    auto kept_query =
        has_kept ? std::make_shared<Statement>(db_, "SELECT title, guid, raw_note FROM notes_kept WHERE rowid = ?")
                 : nullptr;
    auto self = std::make_shared<NoteStorage>(db_);
    size_t next = 0;
    using Item = std::optional<Note>;
    return LazySequence<Item>(
        [self, query, kept_query, row_ids = std::move(row_ids), next, mark_corrupt]() mutable -> std::optional<Item> {
            while (next < row_ids.size()) {
                const RowId row_id = row_ids[next++];
                Statement& source = row_id.kept ? *kept_query : *query;
                source.reset();
                source.bind(1, row_id.id);
                // The row was removed, or lost its blob, since the ids were collected, so there is
                // nothing to check and no item is given.
                if (!source.step()) continue;
                Item note = self->decode_row_note(source);
                if (!note && mark_corrupt) {
                    // Title and guid are copied out before the reset, after which the statement's
                    // columns can no longer be read. The reset in turn ends the read on the row
                    // that is about to be changed.
                    const std::string title = source.text(0);
                    const std::string guid = source.text(1);
                    source.reset();
                    if (row_id.kept) {
                        // Its update is queued already; a broken old copy is simply dropped.
                        logger().info("Dropping the unreadable previous copy of '{}' [{}]", title, guid);
                        self->drop_kept_copy(guid);
                    } else {
                        logger().info("Marking '{}' [{}] note for re-download", title, guid);
                        self->mark_note_for_redownload(guid);
                    }
                }
                // The outer optional is filled even when the note inside is empty. That is how an
                // unreadable row differs from the plain nullopt below, which ends the sequence.
                return Item(std::move(note));
            }
            return std::nullopt;
        });
}

void NoteStorage::drop_kept_copy(const std::string& guid) const {
    Transaction transaction(db_, "dropping an unreadable note copy");
    Statement(db_, "DELETE FROM notes_kept WHERE guid = ?").bind(1, guid).run();
    transaction.commit();
}

// Emptying raw_note is what queues the note, since get_notes_for_sync selects by that alone. No
// kept copy is made, as the blob being given up could not be decoded. Clearing is_active as well
// takes the row out of both the active and the trashed lists.
void NoteStorage::mark_note_for_redownload(const std::string& guid) const {
    Transaction transaction(db_, "marking a note for download");
    Statement(db_, "UPDATE notes SET raw_note = NULL, is_active = NULL WHERE guid = ?").bind(1, guid).run();
    transaction.commit();
}

std::vector<NoteForSync> NoteStorage::get_notes_for_sync() const {
    // One row per note even when two linked notebooks reach the same notebook,
    // so no note is downloaded twice.
    const bool has_failures = has_table(db_, "note_failures");
    // Constants are written as expressions: a bare number in ORDER BY names a column.
    const std::string failed_runs = has_failures ? "COALESCE(MAX(note_failures.runs), 0)" : "(0 + 0)";
    const std::string kept =
        has_kept_copies_table() ? "EXISTS(SELECT 1 FROM notes_kept WHERE notes_kept.guid = notes.guid)" : "NULL";
    // Sizes are read by a subquery and not joined, which leaves the grouping below alone; a note
    // without a recorded size gives NULL.
    const bool has_sizes = has_table(db_, "note_sizes");
    const std::string size_column =
        has_sizes ? "(SELECT note_sizes.size FROM note_sizes WHERE note_sizes.guid = notes.guid)" : "NULL";
    // Comparisons give 0 or 1, so a new note sorts as (0, 0), one with a kept copy as (0, 1), and
    // any note with failures starts with 1 and follows them. MIN picks one linked notebook when
    // several match, and gives NULL when the outer join finds none. The row id settles what is
    // left.
    Statement query(
        db_, fmt::format("SELECT notes.guid, notes.title, MIN(notebooks_linked.guid), {0}, {3} FROM notes "
                         "LEFT JOIN notebooks_linked ON notebooks_linked.notebook_guid = notes.notebook_guid "
                         "{1} WHERE notes.raw_note IS NULL GROUP BY notes.guid "
                         "ORDER BY {0} > 0, {2}, {0}, notes.rowid",
                         failed_runs, has_failures ? "LEFT JOIN note_failures ON note_failures.guid = notes.guid" : "",
                         kept, size_column));
    std::vector<NoteForSync> result;
    while (query.step()) {
        std::optional<std::int64_t> size;
        // NULL stays an absent size and does not become 0, so an unknown size cannot be mistaken
        // for an empty note.
        if (!query.is_null(4)) size = query.integer(4);
        result.push_back({query.text(0), query.text(1), query.optional_text(2), query.integer(3), size});
    }
    return result;
}

// The first failure inserts a row with 1, the next raises it to 2. The order in get_notes_for_sync
// is built on these counts.
void NoteStorage::record_failed_downloads(const std::vector<std::string>& guids) const {
    if (guids.empty() || !has_table(db_, "note_failures")) return;
    run_batch_by_guid(db_,
                      "INSERT INTO note_failures(guid, runs) VALUES (?, 1) "
                      "ON CONFLICT(guid) DO UPDATE SET runs = runs + 1",
                      guids);
}

// Deletes the rows instead of zeroing them, so a later failure starts again at 1.
void NoteStorage::forget_failed_downloads(const std::vector<std::string>& guids) const {
    if (guids.empty() || !has_table(db_, "note_failures")) return;
    run_batch_by_guid(db_, "DELETE FROM note_failures WHERE guid = ?", guids);
}

std::int64_t NoteStorage::expunge_notes(const std::vector<std::string>& guids) const {
    const bool has_kept = has_kept_copies_table();
    const SearchIndex index(db_);
    const bool indexed = index.exists();
    Transaction transaction(db_, "removing deleted items");
    // Optional because a statement on a missing table could not be prepared; when present, each is
    // prepared once and bound anew for every guid.
    std::optional<Statement> remove_kept;
    if (has_kept) remove_kept.emplace(db_, "DELETE FROM notes_kept WHERE guid = ?");
    std::optional<Statement> remove_size;
    if (has_table(db_, "note_sizes")) remove_size.emplace(db_, "DELETE FROM note_sizes WHERE guid = ?");
    Statement remove(db_, "DELETE FROM notes WHERE guid = ?");
    std::int64_t removed = 0;
    for (const std::string& guid : guids) {
        if (remove_kept) remove_kept->bind(1, guid).run();
        if (remove_size) remove_size->bind(1, guid).run();
        remove.bind(1, guid).run();
        // Read directly after the delete from notes, before the index is touched, so that only
        // rows of that table are counted. A guid that is unknown or repeated in the list adds 0.
        removed += db_->changes();
        if (indexed) index.remove(guid);
    }
    transaction.commit();
    return removed;
}

std::int64_t NoteStorage::expunge_notes_by_notebook(const std::string& notebook_guid) const {
    const bool has_kept = has_kept_copies_table();
    const SearchIndex index(db_);
    const bool indexed = index.exists();
    Transaction transaction(db_, "removing deleted items");
    // This and the size cleanup find their guids through the notes table, so both must run before
    // the notes themselves are deleted; afterwards the subqueries would match nothing.
    if (has_kept)
        Statement(db_, "DELETE FROM notes_kept WHERE guid IN (SELECT guid FROM notes WHERE notebook_guid = ?)")
            .bind(1, notebook_guid)
            .run();
    if (has_table(db_, "note_sizes"))
        Statement(db_, "DELETE FROM note_sizes WHERE guid IN (SELECT guid FROM notes WHERE notebook_guid = ?)")
            .bind(1, notebook_guid)
            .run();
    Statement(db_, "DELETE FROM notes WHERE notebook_guid = ?").bind(1, notebook_guid).run();
    // Taken before the index is changed, whose own deletes must not end up in the result.
    const std::int64_t removed = db_->changes();
    if (indexed) index.remove_notebook(notebook_guid);
    transaction.commit();
    return removed;
}

std::int64_t NoteStorage::get_notes_count(bool is_active) const {
    Statement query(db_, "SELECT COUNT(*) FROM notes WHERE is_active = ? AND raw_note IS NOT NULL");
    // COUNT without GROUP BY gives a row even for an empty table, so the result of step() needs no
    // test.
    query.bind(1, is_active).step();
    std::int64_t count = query.integer(0);
    // A waiting note is left out of the first count, having no blob, and is added here through its
    // kept copy. With 10 stored active notes and 2 active kept copies the result is 12.
    if (has_kept_copies_table()) {
        Statement kept(db_, std::string("SELECT COUNT(*) FROM ") + KEPT_WAITING + " WHERE notes_kept.is_active = ?");
        kept.bind(1, is_active).step();
        count += kept.integer(0);
    }
    return count;
}

// Kept copies are not consulted, so a notebook whose notes are all waiting does not appear. Notes
// without a notebook guid are left out, as there would be nothing to list them under.
std::vector<UnlistedNotebook> NoteStorage::get_unlisted_notebooks() const {
    Statement query(db_, "SELECT notebook_guid, COUNT(*) FROM notes WHERE is_active = 1 AND raw_note IS NOT NULL "
                         "AND notebook_guid IS NOT NULL "
                         "AND NOT EXISTS (SELECT 1 FROM notebooks WHERE notebooks.guid = notes.notebook_guid) "
                         "GROUP BY notebook_guid ORDER BY notebook_guid");
    std::vector<UnlistedNotebook> result;
    while (query.step()) result.push_back({query.text(0), query.integer(1)});
    return result;
}

std::optional<OwnNote> NoteStorage::find_own_note(const std::string& guid) const {
    // The outer join keeps the note when its notebook is not in the table; the name is then NULL
    // and the placeholder is used. raw_note is not tested, so waiting notes are found too.
    Statement query(db_,
                    "SELECT notes.title, notebooks.name FROM notes LEFT JOIN notebooks ON notebooks.guid = "
                    "notes.notebook_guid WHERE notes.guid = ? AND NOT EXISTS (SELECT 1 FROM notebooks_linked WHERE "
                    "notebooks_linked.notebook_guid = notes.notebook_guid)");
    query.bind(1, guid);
    if (!query.step()) return std::nullopt;
    return OwnNote{query.text(0), query.is_null(1) ? std::string(UNKNOWN_NOTEBOOK_NAME) : query.text(1)};
}

std::map<std::string, NotebookNoteCounts> NoteStorage::count_by_notebook() const {
    // Each condition counts as 1 or 0 in the sums. A notebook with 3 active, 1 trashed and 2
    // waiting notes gives 3 stored and 2 queued; the trashed one is in neither figure.
    Statement query(db_, "SELECT notebook_guid, SUM(raw_note IS NOT NULL AND is_active = 1), SUM(raw_note IS NULL) "
                         "FROM notes WHERE notebook_guid IS NOT NULL GROUP BY notebook_guid");
    std::map<std::string, NotebookNoteCounts> counts;
    while (query.step()) counts[query.text(0)] = {query.integer(1), query.integer(2)};
    return counts;
}

StoredNoteCounts NoteStorage::count_stored_notes() const {
    // One walk of the stored notes' index, grouped as it is ordered.
    Statement query(db_, "SELECT notebook_guid, SUM(is_active = 1), SUM(is_active = 0) FROM notes "
                         "WHERE raw_note IS NOT NULL GROUP BY notebook_guid");
    StoredNoteCounts counts;
    while (query.step()) {
        const std::int64_t active = query.integer(1);
        counts.active += active;
        counts.trashed += query.integer(2);
        // Notes without a notebook form a group of their own, which adds to the totals but has no
        // key for the map. Notebooks holding only trash are left out as well, so each entry is
        // above zero.
        if (!query.is_null(0) && active > 0) counts.active_by_notebook[query.text(0)] = active;
    }
    // Reading all notebook guids once replaces a lookup per notebook: if the map holds "a" and "b"
    // and only "a" is listed, "b" goes to unlisted with its count.
    std::set<std::string> listed;
    Statement notebooks(db_, "SELECT guid FROM notebooks WHERE guid IS NOT NULL");
    while (notebooks.step()) listed.insert(notebooks.text(0));
    // In guid order, as the map holds them.
    for (const auto& [guid, active] : counts.active_by_notebook)
        if (!listed.contains(guid)) counts.unlisted.push_back({guid, active});
    // Kept copies are added to the two totals only. The sum of active_by_notebook can therefore be
    // smaller than active.
    if (has_kept_copies_table()) {
        Statement kept(db_, std::string("SELECT SUM(notes_kept.is_active = 1), SUM(notes_kept.is_active = 0) FROM ") +
                                KEPT_WAITING);
        if (kept.step()) {
            counts.active += kept.integer(0);
            counts.trashed += kept.integer(1);
        }
    }
    return counts;
}

}  // namespace larkbox::storage
