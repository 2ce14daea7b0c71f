#pragma once

// A journal of what changed in the backup, kept by SQLite itself: triggers
// on the notes, their kept copies and the notebooks append one item per
// thing that changed, whichever program wrote the file. An only-modified
// export records how far into the journal it has looked and later reads
// only the blobs of what changed since.
//
// Items: "note:<guid>", "notes-of:<notebook guid>" (a note of the notebook
// changed, came or went), "notebook:<guid>" (its name or stack), "trash" (a
// trashed note changed, came or went), and one "reset:<token>": the
// journal's identity. It is written whenever the journal is (re)made, so a
// position recorded against another token means nothing; only the newest
// entry of an item is kept, so the journal stays as small as the backup.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

inline constexpr const char* CHANGE_JOURNAL_TRASH_ITEM = "trash";
std::string note_change_item(const std::string& note_guid);
std::string notebook_notes_change_item(const std::string& notebook_guid);
std::string notebook_change_item(const std::string& notebook_guid);

// Where the journal stands: its identity and the newest entry's number.
struct ChangeJournalMark {
    std::string token;
    std::int64_t position = 0;

    bool operator==(const ChangeJournalMark&) const = default;
};

// Makes the journal, its triggers and a new identity, unless all of them are
// there as this version makes them: a trigger that is missing or was changed
// means changes may have gone unrecorded, so earlier positions must not
// count. Also makes the table of kept copies, whose rows exports read.
void install_change_journal(const std::shared_ptr<SqliteConnection>& db);

// Whether the journal and all its triggers are there as this version makes them.
bool change_journal_intact(const std::shared_ptr<SqliteConnection>& db);

// The journal's mark, or nullopt when it cannot be trusted (missing, without
// identity, a trigger dropped or changed).
std::optional<ChangeJournalMark> read_change_journal(const std::shared_ptr<SqliteConnection>& db);

// Answers whether items changed after a position of one journal, for many
// notes one after the other: from one reading of what changed since the
// oldest position asked about (read again only when an older one comes),
// not a query per item. Changes made after that reading are not seen; a run
// records the position it started at, so the next run sees them.
class ChangeJournal {
public:
    explicit ChangeJournal(std::shared_ptr<SqliteConnection> db);

    bool changed_since(const std::vector<std::string>& items, std::int64_t position);
    // The guids of the notes whose item changed after the position: as many
    // as changed, whatever the size of the backup.
    std::vector<std::string> notes_changed_since(std::int64_t position);

private:
    std::shared_ptr<SqliteConnection> db_;
    // The position the reading started after, and each item changed since
    // with its newest entry.
    std::optional<std::int64_t> read_after_;
    std::unordered_map<std::string, std::int64_t> newest_;

    void read_since(std::int64_t position);
};

}  // namespace larkbox::storage
