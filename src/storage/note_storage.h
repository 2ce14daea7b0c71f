#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edam_types.h"
#include "storage/lazy_sequence.h"
#include "storage/search_index.h"
#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// A note waiting for download.
struct NoteForSync {
    std::string guid;
    std::string title;
    // The linked notebook through which the note's notebook is reached;
    // absent for the account's own notebooks.
    std::optional<std::string> linked_notebook_guid;
    // Sync runs in a row whose download of the note failed.
    std::int64_t failed_runs = 0;
    // Content and attachment bytes, as the sync chunk that queued the note
    // gave them; absent when no chunk said.
    std::optional<std::int64_t> size = std::nullopt;

    bool operator==(const NoteForSync&) const = default;
};

// Bytes of a note that count against the download budget: its content and
// the bodies of its resources.
std::int64_t get_note_size(const evernote::edam::Note& note);

// A stored note as the database holds it, before its blob is decoded.
struct StoredNoteRow {
    std::string guid;
    std::string title;
    std::string raw_note;
    // The caller said it needs no blob for this note: raw_note stays empty.
    bool blob_left_out = false;
};

// Whether a reader needs the blob of the note of that guid.
using BlobWanted = std::function<bool(const std::string& guid)>;

// A notebook that stored active notes name but the notebook table lacks
// (the service never listed it), with the number of those notes.
struct UnlistedNotebook {
    std::string guid;
    std::int64_t notes = 0;

    bool operator==(const UnlistedNotebook&) const = default;
};

// A stored note's guid and title, from the notes table alone.
struct NoteName {
    std::string guid;
    std::string title;
};

// A note of the account's own notebooks, as find_own_note gives it.
struct OwnNote {
    std::string title;
    std::string notebook_name;
};


// Stored notes counted in one pass over the notes table, which is what an
// export needs before it starts: the totals get_notes_count gives, by
// notebook guid the stored active notes (copies waiting for their update
// not among them, as get_notebook_notes_count), and what
// get_unlisted_notebooks gives.
struct StoredNoteCounts {
    std::int64_t active = 0;
    std::int64_t trashed = 0;
    std::map<std::string, std::int64_t> active_by_notebook;
    std::vector<UnlistedNotebook> unlisted;
};

struct NotebookNoteCounts {
    std::int64_t stored = 0;
    std::int64_t queued = 0;
};

// The name under which export shows notes of unlisted notebooks.
inline constexpr std::string_view UNKNOWN_NOTEBOOK_NAME = "Unknown notebook";

// Notes: rows waiting for download (no blob) and stored notes (a blob).
// A stored note that is queued again keeps its last good copy beside the
// row until the update is stored; the readers below (listing, counting,
// checking, export) fall back to that copy, so a failed update never makes
// a note vanish from the backup.
class NoteStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    // Rows with guid, title and notebook only; a stored note's blob becomes
    // its kept copy.
    void add_notes_for_sync(const std::vector<evernote::edam::Note>& notes) const;
    void add_note(const evernote::edam::Note& note) const;
    // As add_note with the note's blob already encoded (encode_note_blob);
    // only guid, title, notebook and active are read from `note`. A search
    // index, when the file has one, takes `document` in the same
    // transaction; without one the note is indexed before the next search.
    void add_encoded_note(const evernote::edam::Note& note, const std::string& blob,
                          const SearchDocument* document = nullptr) const;

    // Stored active notes of the notebook, by title in code point order
    // (case-sensitive, stable); unreadable ones are skipped.
    LazySequence<evernote::edam::Note> iter_notes(const std::string& notebook_guid) const;
    // Stored trashed notes by title, ASCII case folded; unreadable skipped.
    LazySequence<evernote::edam::Note> iter_notes_trash() const;
    // The rows behind iter_notes and iter_notes_trash, in the same order,
    // for callers that decode blobs themselves (on other threads).
    // With `wanted`, the blob of a row for which it is false is not read.
    LazySequence<StoredNoteRow> iter_note_rows(const std::string& notebook_guid, BlobWanted wanted = {}) const;
    LazySequence<StoredNoteRow> iter_note_rows_trash(BlobWanted wanted = {}) const;
    // The guids of the notes iter_notes and iter_notes_trash give, from the
    // table alone.
    std::vector<std::string> note_guids(const std::string& notebook_guid) const;
    std::vector<std::string> trash_guids() const;
    // The titles of the notes iter_notes and iter_notes_trash give, in the
    // same order, from the table alone: no blob is read, so a note whose
    // blob would not decode is listed too.
    std::vector<std::string> note_titles(const std::string& notebook_guid) const;
    std::vector<std::string> trash_titles() const;
    // The same notes with their guids, without a word in the log.
    std::vector<NoteName> note_names(const std::string& notebook_guid) const;
    std::vector<NoteName> trash_note_names() const;
    // Every stored note, active and trashed, in no particular order.
    LazySequence<StoredNoteRow> iter_all_note_rows() const;
    // The stored copy of one note (its kept copy while it waits for download).
    std::optional<StoredNoteRow> find_note_row(const std::string& guid) const;
    // Decodes a row's blob; an unreadable one is logged as corrupt (on the
    // calling thread) and gives nullopt.
    std::optional<evernote::edam::Note> decode_note_row(const StoredNoteRow& row) const;
    // The warning for a row whose blob did not decode, with the reason.
    void log_corrupt_note(const StoredNoteRow& row, const std::string& reason) const;
    // One item per stored row: the note, or nullopt when its blob is
    // unreadable (with mark_corrupt the row then waits for download again).
    LazySequence<std::optional<evernote::edam::Note>> check_notes(bool mark_corrupt) const;
    // Notes never downloaded first, then stored notes waiting for an update,
    // then notes that failed in earlier runs, fewest failed runs first: a
    // few dead notes must not use up a run (or the service's rate limit)
    // before the rest.
    std::vector<NoteForSync> get_notes_for_sync() const;
    // One more failed run for each of the notes; none for a file without the
    // failure table (older than version 7, before its upgrade).
    void record_failed_downloads(const std::vector<std::string>& guids) const;
    // The notes were stored: their failures are history.
    void forget_failed_downloads(const std::vector<std::string>& guids) const;

    // Both return how many rows of the notes table went (stored or waiting).
    std::int64_t expunge_notes(const std::vector<std::string>& guids) const;
    std::int64_t expunge_notes_by_notebook(const std::string& notebook_guid) const;
    // Stored notes that are active (true) or trashed (false).
    std::int64_t get_notes_count(bool is_active = true) const;
    // Notebooks of stored active notes that are not in the notebook table,
    // by guid; iter_notes(guid) gives their notes.
    std::vector<UnlistedNotebook> get_unlisted_notebooks() const;
    // The note of that guid, stored or waiting, when it belongs to one of the
    // account's own notebooks (not a linked notebook's), with the name of
    // its notebook.
    std::optional<OwnNote> find_own_note(const std::string& guid) const;
    // By notebook guid: stored active notes and notes waiting for download.
    std::map<std::string, NotebookNoteCounts> count_by_notebook() const;
    StoredNoteCounts count_stored_notes() const;

private:
    struct RowKey {
        std::string guid;
        std::string title;
        // The row is the last good copy of a note whose update waits for download.
        bool kept = false;
    };
    // The stored active notes of a notebook and their kept copies, by title.
    std::vector<RowKey> note_keys(const std::string& notebook_guid) const;
    // Stored trashed notes and kept copies, by title: title, guid, the blob
    // (NULL without `with_blobs`), and whether the row is a kept copy.
    std::string trash_query(bool with_blobs) const;
    LazySequence<StoredNoteRow> iter_trash_rows_by_guid(BlobWanted wanted) const;
    std::optional<evernote::edam::Note> decode_row_note(const Statement& row) const;
    void mark_note_for_redownload(const std::string& guid) const;
    void drop_kept_copy(const std::string& guid) const;
    bool has_kept_copies_table() const;
    static StoredNoteRow read_row(const Statement& row);
};

}  // namespace larkbox::storage
