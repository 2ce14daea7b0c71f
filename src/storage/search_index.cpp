#include "storage/search_index.h"

#include <algorithm>

#include <fmt/format.h>
#include <sqlite3.h>

#include "storage/search_rank.h"
#include "storage/search_text_form.h"

namespace larkbox::storage {

namespace {

// Tag names are kept in one column, each between unit separators, so that
// a filter compares whole names.
constexpr char TAG_SEPARATOR = '\x1f';

constexpr const char* CREATE_TABLES =
    "CREATE TABLE search_notes(id INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL UNIQUE, "
    "notebook_guid TEXT, is_active BOOLEAN, updated INTEGER, title TEXT, tags TEXT, stale BOOLEAN DEFAULT 0);"
    "CREATE INDEX idx_search_notes_notebook ON search_notes(notebook_guid);"
    "CREATE INDEX idx_search_notes_stale ON search_notes(stale) WHERE stale = 1;"
    "CREATE VIRTUAL TABLE search_words USING fts5(title, tags, notebook, body, files, content='', "
    "tokenize='unicode61 remove_diacritics 2');";

// FTS5 keeps new words in memory and writes them out as a segment when the
// transaction ends or the memory is full, merging segments as they pile up.
// A bulk build fills far more memory before writing and leaves merging to
// the end: merging as it goes rewrites every word list several times over.
constexpr const char* BULK_SETTINGS =
    "INSERT INTO search_words(search_words, rank) VALUES('hashsize', 8388608);"
    "INSERT INTO search_words(search_words, rank) VALUES('automerge', 0);"
    "INSERT INTO search_words(search_words, rank) VALUES('crisismerge', 64);";
// FTS5's own defaults, for updates of a note or a few at a time. The
// savepoint first makes FTS5 write out the words it still holds under the
// bulk settings: written out under these, they would set off a merge.
constexpr const char* UPDATE_SETTINGS =
    "SAVEPOINT search_words_written; RELEASE search_words_written;"
    "INSERT INTO search_words(search_words, rank) VALUES('hashsize', 1048576);"
    "INSERT INTO search_words(search_words, rank) VALUES('automerge', 4);"
    "INSERT INTO search_words(search_words, rank) VALUES('crisismerge', 16);";

constexpr const char* DROP_TABLES = "DROP TABLE IF EXISTS search_words; DROP TABLE IF EXISTS search_notes;";

// Titles weigh most, then tags, notebook and file names, then the text.
constexpr const char* COLUMN_WEIGHTS = "10.0, 5.0, 3.0, 1.0, 3.0";

std::string joined(const std::vector<std::string>& items, char separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

std::string stored_tags(const std::vector<std::string>& tags) {
    return tags.empty() ? std::string() : TAG_SEPARATOR + joined(tags, TAG_SEPARATOR) + TAG_SEPARATOR;
}

std::vector<std::string> tags_from_column(const std::string& column) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start < column.size()) {
        const std::size_t end = column.find(TAG_SEPARATOR, start);
        if (end == std::string::npos) break;
        if (end > start) tags.push_back(column.substr(start, end - start));
        start = end + 1;
    }
    return tags;
}

std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
    return text;
}

}  // namespace

bool SearchIndex::exists() const {
    Statement query(db_, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('search_notes', 'search_words')");
    query.step();
    return query.integer(0) == 2;
}

void SearchIndex::recreate() {
    db_->execute_script(DROP_TABLES, "removing the search index");
    db_->execute_script(CREATE_TABLES, "creating the search index");
    db_->execute_script(BULK_SETTINGS, "setting up the search index");
    fresh_ = true;
}

void SearchIndex::finish_rebuild() {
    db_->execute_script(UPDATE_SETTINGS, "setting up the search index");
    fresh_ = false;
}

const std::string& SearchIndex::notebook_words(const std::string& notebook_guid) {
    const auto known = notebook_words_.find(notebook_guid);
    if (known != notebook_words_.end()) return known->second;
    if (!notebook_names_) notebook_names_.emplace(db_, "SELECT name, stack FROM notebooks WHERE guid = ?");
    std::string words;
    if (notebook_names_->bind(1, notebook_guid).step()) {
        words = notebook_names_->text(0);
        if (auto stack = notebook_names_->optional_text(1)) words += " " + *stack;
    }
    notebook_names_->reset();
    return notebook_words_.emplace(notebook_guid, spaced_for_index(words)).first->second;
}

void SearchIndex::put(const std::string& guid, const std::string& notebook_guid, bool active,
                      const SearchDocument& document) {
    if (!insert_note_) {
        // No RETURNING: a statement that returns rows from a write opens a
        // savepoint, and each savepoint makes FTS5 write out the words it
        // holds in memory, one small segment per note.
        insert_note_.emplace(db_,
                             "INSERT INTO search_notes(guid, notebook_guid, is_active, updated, title, tags) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
        insert_words_.emplace(
            db_, "INSERT INTO search_words(rowid, title, tags, notebook, body, files) VALUES (?, ?, ?, ?, ?, ?)");
    }
    if (!fresh_) remove(guid);
    insert_note_->bind(1, guid).bind(2, notebook_guid).bind(3, active).bind(4, document.updated);
    insert_note_->bind(5, document.title).bind(6, stored_tags(document.tags));
    insert_note_->run();
    const std::int64_t id = sqlite3_last_insert_rowid(db_->handle());
    insert_words_->bind(1, id)
        .bind(2, spaced_for_index(document.title))
        .bind(3, spaced_for_index(joined(document.tags, ' ')))
        .bind(4, notebook_words(notebook_guid))
        .bind(5, spaced_for_index(document.body))
        .bind(6, spaced_for_index(joined(document.file_names, ' ')))
        .run();
}

void SearchIndex::mark_stale(const std::string& guid, const std::string& notebook_guid, bool active) const {
    Statement update(db_, "UPDATE search_notes SET stale = 1, notebook_guid = ?, is_active = ? WHERE guid = ?");
    update.bind(1, notebook_guid).bind(2, active).bind(3, guid).run();
    if (sqlite3_changes(db_->handle()) > 0) return;
    Statement(db_, "INSERT INTO search_notes(guid, notebook_guid, is_active, stale) VALUES (?, ?, ?, 1)")
        .bind(1, guid)
        .bind(2, notebook_guid)
        .bind(3, active)
        .run();
}

void SearchIndex::mark_notebook_stale_if_renamed(const std::string& notebook_guid, const std::string& name,
                                                 const std::string* stack) const {
    Statement update(db_,
                     "UPDATE search_notes SET stale = 1 WHERE notebook_guid = ?1 AND NOT EXISTS "
                     "(SELECT 1 FROM notebooks WHERE guid = ?1 AND name IS ?2 AND stack IS ?3)");
    update.bind(1, notebook_guid).bind(2, name);
    if (stack)
        update.bind(3, *stack);
    else
        update.bind_null(3);
    update.run();
}

void SearchIndex::remove(const std::string& guid) const {
    Statement(db_, "DELETE FROM search_notes WHERE guid = ?").bind(1, guid).run();
}

void SearchIndex::remove_notebook(const std::string& notebook_guid) const {
    Statement(db_, "DELETE FROM search_notes WHERE notebook_guid = ?").bind(1, notebook_guid).run();
}

std::vector<std::string> SearchIndex::stale_guids() const {
    Statement query(db_, "SELECT guid FROM search_notes WHERE stale = 1");
    std::vector<std::string> guids;
    while (query.step()) guids.push_back(query.text(0));
    return guids;
}

std::int64_t SearchIndex::live_rows() const {
    Statement query(db_, "SELECT COUNT(*) FROM search_notes");
    query.step();
    return query.integer(0);
}

std::int64_t SearchIndex::dead_rows() const {
    Statement query(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'search_notes'");
    const std::int64_t issued = query.step() ? query.integer(0) : 0;
    return issued - live_rows();
}

namespace {

// The conditions a match must meet, with the values they take in order.
struct MatchClause {
    std::string sql;
    std::vector<std::string> values;
};

MatchClause match_clause(const SearchFilter& filter) {
    MatchClause clause{"FROM search_words JOIN search_notes d ON d.id = search_words.rowid WHERE search_words MATCH ?",
                       {filter.match}};
    if (!filter.include_trash) clause.sql += " AND d.is_active = 1";
    if (!filter.notebooks.empty()) {
        clause.sql += " AND d.notebook_guid IN (SELECT guid FROM notebooks WHERE name IN (" +
                      placeholders(filter.notebooks.size()) + "))";
        clause.values.insert(clause.values.end(), filter.notebooks.begin(), filter.notebooks.end());
    }
    if (!filter.tags.empty()) {
        clause.sql += " AND (";
        for (std::size_t i = 0; i < filter.tags.size(); ++i)
            clause.sql += std::string(i == 0 ? "" : " OR ") + "instr(d.tags, char(31) || ? || char(31)) > 0";
        clause.sql += ")";
        clause.values.insert(clause.values.end(), filter.tags.begin(), filter.tags.end());
    }
    return clause;
}

int bind_all(Statement& query, const std::vector<std::string>& values) {
    int index = 1;
    for (const std::string& value : values) query.bind(index++, value);
    return index;
}

// Ranking a match costs far more than finding it, and FTS5 walks matches in
// rowid order cheaply: so the window's matches are found first, newest
// first, and only they are ranked.
std::optional<std::int64_t> window_start(const std::shared_ptr<SqliteConnection>& db, const MatchClause& clause,
                                         std::int64_t window) {
    Statement query(db, "SELECT search_words.rowid " + clause.sql +
                             " ORDER BY search_words.rowid DESC LIMIT 2 OFFSET ?");
    const int index = bind_all(query, clause.values);
    query.bind(index, std::max<std::int64_t>(window - 1, 0));
    if (!query.step()) return std::nullopt;
    const std::int64_t start = query.integer(0);
    // Exactly as many matches as the window holds are all ranked.
    if (!query.step()) return std::nullopt;
    return start;
}

}  // namespace

std::vector<SearchIndexHit> SearchIndex::find(const SearchFilter& filter) const {
    const MatchClause clause = match_clause(filter);
    const std::optional<std::int64_t> start = window_start(db_, clause, filter.rank_window);
    std::string sql = "SELECT d.guid, d.title, d.notebook_guid, d.is_active, d.updated, d.tags " + clause.sql;
    if (start) sql += " AND search_words.rowid >= ?";
    sql += fmt::format(" ORDER BY {}(search_words, {}) LIMIT ?", start ? WINDOW_RANK_FUNCTION : "bm25", COLUMN_WEIGHTS);

    Statement query(db_, sql);
    int index = bind_all(query, clause.values);
    if (start) query.bind(index++, *start);
    query.bind(index, filter.limit);
    std::vector<SearchIndexHit> hits;
    while (query.step())
        hits.push_back({query.text(0), query.optional_text(1).value_or(""), query.optional_text(2).value_or(""),
                        query.integer(3) != 0, query.integer(4), tags_from_column(query.optional_text(5).value_or(""))});
    return hits;
}

}  // namespace larkbox::storage
