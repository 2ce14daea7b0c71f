#pragma once

// The full-text index of the stored notes, in tables of its own beside the
// notes: `search_notes` holds one row per indexed note (what results show
// and filter on), `search_words` the FTS5 index of its words. Readers that
// know nothing of them are not affected.
//
// The word index keeps no copy of the text (a copy would about double the
// file), so its rows cannot be deleted; a note's old row is dropped from
// `search_notes` instead and no longer reaches a result. Such dead rows are
// counted, and the index is rebuilt once they outnumber the live ones.
//
// Callers hold the transaction that the note's own write is in, so the
// index and the notes never disagree.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

// The searchable texts of one note, as the note shows them.
struct SearchDocument {
    std::string title;
    std::vector<std::string> tags;
    std::string body;
    std::vector<std::string> file_names;
    std::int64_t updated = 0;
};

struct SearchFilter {
    // An FTS5 query expression; built from user words by search terms only.
    std::string match;
    // Notebook names and tag names a result must have one of, when given.
    std::vector<std::string> notebooks;
    std::vector<std::string> tags;
    bool include_trash = false;
    std::int64_t limit = 20;
    // At most this many matches are ranked: when more match (after the
    // filters), the best among the most recently indexed ones are found.
    std::int64_t rank_window = 10000;
};

struct SearchIndexHit {
    std::string guid;
    std::string title;
    std::string notebook_guid;
    bool active = true;
    std::int64_t updated = 0;
    std::vector<std::string> tags;
};

class SearchIndex {
public:
    explicit SearchIndex(std::shared_ptr<SqliteConnection> db) : db_(std::move(db)) {}

    bool exists() const;
    // Drops any index and makes empty tables, set up for a bulk build:
    // notes put through this object afterwards are taken to be new to the
    // index (each guid once), and their words are merged only at the end.
    // finish_rebuild(), in the same transaction, ends the bulk build.
    void recreate();
    void finish_rebuild();

    // Replaces the note's entry. The notebook's name and stack are read
    // from the notebooks table and indexed with the note. Keeps its
    // statements and the notebook names it read for the next call, so one
    // object can index many notes (within one transaction).
    void put(const std::string& guid, const std::string& notebook_guid, bool active,
             const SearchDocument& document);
    // Keeps the note's entry (if any) but has it indexed anew before the
    // next search: for writes that come without the note's texts.
    void mark_stale(const std::string& guid, const std::string& notebook_guid, bool active) const;
    // The notebook's notes show its name; when it changes they are indexed anew.
    void mark_notebook_stale_if_renamed(const std::string& notebook_guid, const std::string& name,
                                        const std::string* stack) const;
    void remove(const std::string& guid) const;
    void remove_notebook(const std::string& notebook_guid) const;

    std::vector<std::string> stale_guids() const;
    std::int64_t live_rows() const;
    // Word rows of notes replaced or removed since the index was built.
    std::int64_t dead_rows() const;

    std::vector<SearchIndexHit> find(const SearchFilter& filter) const;

private:
    std::shared_ptr<SqliteConnection> db_;
    // The notebook's name and stack as indexed, read once per notebook.
    const std::string& notebook_words(const std::string& notebook_guid);

    std::optional<Statement> notebook_names_;
    std::unordered_map<std::string, std::string> notebook_words_;
    bool fresh_ = false;
    std::optional<Statement> insert_note_;
    std::optional<Statement> insert_words_;
};

}  // namespace larkbox::storage
