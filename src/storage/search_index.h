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
// Rows are numbered by the notes' dates (search_date_order.h), so that a
// search finds the newest matches without finding all of them.
//
// Callers hold the transaction that the note's own write is in, so the
// index and the notes never disagree.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sqlite_db.h"

namespace larkbox::storage {

// The words the service recognized in one attachment (an image, a scan).
struct RecognizedText {
    std::string file_name;  // the attachment's file name, or its type when it has none
    std::string text;
};

// Bits of SearchDocument::flags.
inline constexpr std::int64_t SEARCH_FLAG_OPEN_TODO = 1;
inline constexpr std::int64_t SEARCH_FLAG_DONE_TODO = 2;
inline constexpr std::int64_t SEARCH_FLAG_ENCRYPTED = 4;

// The searchable texts of one note, as the note shows them, and the facts
// that search terms ask about.
struct SearchDocument {
    std::string title;
    std::vector<std::string> tags;
    std::string body;
    std::vector<std::string> file_names;
    std::vector<RecognizedText> recognition;
    std::vector<std::string> mime_types;
    std::int64_t created = 0;
    std::int64_t updated = 0;
    std::optional<std::string> source;
    std::optional<std::string> author;
    std::optional<std::string> source_url;
    std::optional<std::int64_t> reminder_order;
    std::optional<std::int64_t> reminder_time;
    std::optional<std::int64_t> reminder_done_time;
    std::int64_t flags = 0;
};

// A document's texts as the word index takes them (search_text_form.h),
// all but the notebook's name, which the index adds. Made on any thread.
struct SearchWords {
    std::string title;
    std::string tags;
    std::string body;
    std::string files;
    std::string recognition;
};

SearchWords search_words(const SearchDocument& document);

// The note facts a condition can ask about.
enum class SearchField {
    created,
    updated,
    source,
    author,
    source_url,
    reminder_order,
    reminder_time,
    reminder_done_time,
};

// One term of a search. Values are compared without regard to ASCII case.
struct SearchCondition {
    enum class Kind {
        words,       // `text` is an FTS5 expression, built from user words by search terms only
        notebook,    // the notebook's or its stack's name is `text`
        tag,         // a tag is named `text` (or starts so, with `prefix`); any tag when `text` is empty
        resource,    // an attachment's type is `text` (or starts so); any attachment when empty
        text_field,  // `field` is `text` (or starts so); set at all when `text` is empty
        time_from,   // `field` is at or after `number` (milliseconds); negated: set and before it
        is_set,      // `field` is set
        flag,        // one of the bits in `number` is set
    };
    Kind kind = Kind::words;
    bool negated = false;
    std::string text;
    bool prefix = false;
    SearchField field = SearchField::created;
    std::int64_t number = 0;
};

struct SearchFilter {
    // A note matches when it meets every condition, or any of them with
    // `any`. Matches rank by the words wanted, most recently updated first
    // when no word is wanted (or `any` mixes words with other terms).
    std::vector<SearchCondition> conditions;
    bool any = false;
    // Notebook names and tag names a result must have one of, when given.
    std::vector<std::string> notebooks;
    std::vector<std::string> tags;
    bool include_trash = false;
    std::int64_t limit = 20;
    // At most this many matches are ranked: when more match (after the
    // filters), the best among the most recently updated ones are found.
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

    // Whether the file holds an index of the current layout; an index of an
    // older layout counts as none, and writers leave it to be rebuilt.
    bool exists() const;
    // Builds the index in the connection's temporary tables instead, for a
    // file that cannot be written: it lasts as long as the connection.
    void use_temporary_tables() { temporary_ = true; }
    // Drops any index and makes empty tables, set up for a bulk build:
    // notes put through this object afterwards are taken to be new to the
    // index (each guid once), written in batches in the order of their row
    // numbers, and their words are merged only at the end.
    // finish_rebuild(), in the same transaction, ends the bulk build.
    void recreate();
    void finish_rebuild();

    // Replaces the note's entry. The notebook's name and stack are read
    // from the notebooks table and indexed with the note. Keeps its
    // statements and the notebook names it read for the next call, so one
    // object can index many notes (within one transaction).
    void put(const std::string& guid, const std::string& notebook_guid, bool active, const SearchDocument& document);
    // The same, with the document's words made already (on another thread).
    void put(const std::string& guid, const std::string& notebook_guid, bool active, const SearchDocument& document,
             SearchWords words);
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
    bool temporary_ = false;
    // A note's entry as it is written: its row number, its facts, and the
    // words of each column of the word index.
    struct Row {
        std::int64_t id = 0;
        std::string guid;
        std::string notebook_guid;
        bool active = true;
        SearchDocument facts;  // without the texts that are in `words`
        std::array<std::string, 6> words;
    };
    void write(const Row& row);
    void write_pending();

    std::optional<Statement> insert_note_;
    std::optional<Statement> insert_words_;
    // A bulk build's rows, written in the order of their numbers.
    std::vector<Row> pending_;
    std::size_t pending_bytes_ = 0;
    // A new note's row number (search_date_order.h): one no row of the
    // word index had.
    std::int64_t new_row_id(std::int64_t updated);
    std::optional<Statement> highest_row_id_;
    std::unordered_map<std::int64_t, std::int64_t> next_row_ids_;  // in a bulk build, by span
};

}  // namespace larkbox::storage
