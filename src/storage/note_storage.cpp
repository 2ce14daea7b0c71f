#include "storage/note_storage.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/log_format.h"
#include "storage/batch.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"

namespace larkbox::storage {

namespace {

using evernote::edam::Note;

Logger logger() { return get_logger("note_storage"); }

struct StoredRowKey {
    std::string guid;
    std::string title;
};

}  // namespace

void NoteStorage::add_notes_for_sync(const std::vector<Note>& notes) const {
    for (const Note& note : notes) logger().debug("Scheduling note for sync {}", log_format_note(note));
    Transaction transaction(db_);
    Statement insert(db_, "REPLACE INTO notes(guid, title, notebook_guid) VALUES (?, ?, ?)");
    for (const Note& note : notes) insert.bind(1, note.guid).bind(2, note.title).bind(3, note.notebookGuid).run();
    transaction.commit();
}

void NoteStorage::add_note(const Note& note) const { add_encoded_note(note, encode_note_blob(note)); }

void NoteStorage::add_encoded_note(const Note& note, const std::string& blob) const {
    logger().debug("Adding/updating note {}", log_format_note(note));
    Transaction transaction(db_);
    Statement(db_, "REPLACE INTO notes(guid, title, notebook_guid, is_active, raw_note) VALUES (?, ?, ?, ?, ?)")
        .bind(1, note.guid)
        .bind(2, note.title)
        .bind(3, note.notebookGuid)
        .bind(4, note.active)
        .bind_blob(5, as_bytes(blob))
        .run();
    transaction.commit();
    logger().debug("Added note [{}]", note.guid);
}

std::optional<Note> NoteStorage::_get_raw_note(const Statement& row) const {
    std::string failure;
    auto note = decode_note_blob(row.blob(row.column_index("raw_note")), &failure);
    if (!note)
        log_corrupt_record(logger(),
                           fmt::format("Note '{}' [{}] is corrupt", row.text(row.column_index("title")),
                                       row.text(row.column_index("guid"))),
                           failure);
    return note;
}

LazySequence<StoredNoteRow> NoteStorage::iter_note_rows(const std::string& notebook_guid) const {
    // Only the small guid/title pairs are sorted; ordering the blob rows in
    // SQL would make SQLite copy every blob into a temporary sort table.
    std::vector<StoredRowKey> keys;
    Statement pairs(db_, "SELECT guid, title FROM notes WHERE notebook_guid = ? AND is_active = 1 "
                         "AND raw_note IS NOT NULL");
    pairs.bind(1, notebook_guid);
    while (pairs.step()) keys.push_back({pairs.text(0), pairs.text(1)});
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.title < b.title; });

    auto query = std::make_shared<Statement>(
        db_, "SELECT title, guid, raw_note FROM notes WHERE guid = ? AND raw_note IS NOT NULL");
    size_t next = 0;
    return LazySequence<StoredNoteRow>([query, keys = std::move(keys), next]() mutable -> std::optional<StoredNoteRow> {
        while (next < keys.size()) {
            query->reset();
            query->bind(1, keys[next++].guid);
            if (query->step()) return _read_row(*query);
        }
        return std::nullopt;
    });
}

LazySequence<StoredNoteRow> NoteStorage::iter_note_rows_trash() const {
    auto query = std::make_shared<Statement>(db_, "SELECT title, guid, raw_note FROM notes WHERE is_active = 0 "
                                                  "AND raw_note IS NOT NULL ORDER BY title COLLATE NOCASE");
    return LazySequence<StoredNoteRow>([query]() -> std::optional<StoredNoteRow> {
        if (query->step()) return _read_row(*query);
        return std::nullopt;
    });
}

std::optional<Note> NoteStorage::decode_note_row(const StoredNoteRow& row) const {
    std::string failure;
    auto note = decode_note_blob(as_bytes(row.raw_note), &failure);
    if (!note) log_corrupt_note(row, failure);
    return note;
}

void NoteStorage::log_corrupt_note(const StoredNoteRow& row, const std::string& reason) const {
    log_corrupt_record(logger(), fmt::format("Note '{}' [{}] is corrupt", row.title, row.guid), reason);
}

StoredNoteRow NoteStorage::_read_row(const Statement& row) {
    const auto blob = row.blob(2);
    return {row.text(1), row.text(0), std::string(reinterpret_cast<const char*>(blob.data()), blob.size())};
}

namespace {

LazySequence<Note> decoded(const NoteStorage& store, LazySequence<StoredNoteRow> rows) {
    auto self = std::make_shared<NoteStorage>(store.db());
    auto source = std::make_shared<LazySequence<StoredNoteRow>>(std::move(rows));
    auto it = std::make_shared<LazySequence<StoredNoteRow>::iterator>();
    bool started = false;
    return LazySequence<Note>([self, source, it, started]() mutable -> std::optional<Note> {
        if (!started) {
            *it = source->begin();
            started = true;
        } else {
            ++*it;
        }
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

LazySequence<std::optional<Note>> NoteStorage::check_notes(bool mark_corrupt) const {
    // The walk goes over a list of row ids taken up front, so marking a row
    // (which changes the rows the query selects) cannot skip or repeat one.
    std::vector<std::int64_t> row_ids;
    Statement ids(db_, "SELECT rowid FROM notes WHERE raw_note IS NOT NULL");
    while (ids.step()) row_ids.push_back(ids.integer(0));

    auto query = std::make_shared<Statement>(
        db_, "SELECT title, guid, raw_note FROM notes WHERE rowid = ? AND raw_note IS NOT NULL");
    auto self = std::make_shared<NoteStorage>(db_);
    size_t next = 0;
    using Item = std::optional<Note>;
    return LazySequence<Item>([self, query, row_ids = std::move(row_ids), next,
                               mark_corrupt]() mutable -> std::optional<Item> {
        while (next < row_ids.size()) {
            query->reset();
            query->bind(1, row_ids[next++]);
            if (!query->step()) continue;
            Item note = self->_get_raw_note(*query);
            if (!note && mark_corrupt) {
                const std::string title = query->text(0);
                const std::string guid = query->text(1);
                query->reset();
                logger().info("Marking '{}' [{}] note for re-download", title, guid);
                self->_mark_note_for_redownload(guid);
            }
            return Item(std::move(note));
        }
        return std::nullopt;
    });
}

void NoteStorage::_mark_note_for_redownload(const std::string& guid) const {
    Transaction transaction(db_);
    Statement(db_, "UPDATE notes SET raw_note = NULL, is_active = NULL WHERE guid = ?").bind(1, guid).run();
    transaction.commit();
}

std::vector<NoteForSync> NoteStorage::get_notes_for_sync() const {
    // One row per note even when two linked notebooks reach the same notebook,
    // so no note is downloaded twice.
    Statement query(db_,
                    "SELECT notes.guid, notes.title, MIN(notebooks_linked.guid) FROM notes "
                    "LEFT JOIN notebooks_linked ON notebooks_linked.notebook_guid = notes.notebook_guid "
                    "WHERE notes.raw_note IS NULL GROUP BY notes.guid");
    std::vector<NoteForSync> result;
    while (query.step()) result.push_back({query.text(0), query.text(1), query.optional_text(2)});
    return result;
}

void NoteStorage::expunge_notes(const std::vector<std::string>& guids) const {
    run_batch_by_guid(db_, "DELETE FROM notes WHERE guid = ?", guids);
}

void NoteStorage::expunge_notes_by_notebook(const std::string& notebook_guid) const {
    run_batch_by_guid(db_, "DELETE FROM notes WHERE notebook_guid = ?", {notebook_guid});
}

std::int64_t NoteStorage::get_notes_count(bool is_active) const {
    Statement query(db_, "SELECT COUNT(*) FROM notes WHERE is_active = ? AND raw_note IS NOT NULL");
    query.bind(1, is_active).step();
    return query.integer(0);
}

std::vector<UnlistedNotebook> NoteStorage::get_unlisted_notebooks() const {
    Statement query(db_,
                    "SELECT notebook_guid, COUNT(*) FROM notes WHERE is_active = 1 AND raw_note IS NOT NULL "
                    "AND notebook_guid IS NOT NULL "
                    "AND NOT EXISTS (SELECT 1 FROM notebooks WHERE notebooks.guid = notes.notebook_guid) "
                    "GROUP BY notebook_guid ORDER BY notebook_guid");
    std::vector<UnlistedNotebook> result;
    while (query.step()) result.push_back({query.text(0), query.integer(1)});
    return result;
}

}  // namespace larkbox::storage
