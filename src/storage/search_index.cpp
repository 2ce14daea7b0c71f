#include "storage/search_index.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "storage/search_date_order.h"
#include "storage/search_rank.h"
#include "storage/search_text_form.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

// Tag names are kept in one column, each between unit separators, so that
// a filter compares whole names.
constexpr char TAG_SEPARATOR = '\x1f';

// The layout's own statements: exists() compares the file's with them, so
// that an index of an older layout is rebuilt rather than misread.
constexpr const char* CREATE_NOTES_TABLE =
    "CREATE TABLE search_notes(id INTEGER PRIMARY KEY, guid TEXT NOT NULL UNIQUE, "
    "notebook_guid TEXT, is_active BOOLEAN, created INTEGER, updated INTEGER, title TEXT, tags TEXT, "
    "mime_types TEXT, source TEXT, author TEXT, source_url TEXT, reminder_order INTEGER, reminder_time INTEGER, "
    "reminder_done_time INTEGER, flags INTEGER DEFAULT 0, stale BOOLEAN DEFAULT 0)";
constexpr const char* CREATE_WORDS_TABLE =
    "CREATE VIRTUAL TABLE search_words USING fts5(title, tags, notebook, body, files, recognition, content='', "
    "tokenize='unicode61 remove_diacritics 2')";
constexpr const char* CREATE_INDEXES = "CREATE INDEX idx_search_notes_notebook ON search_notes(notebook_guid);"
                                       "CREATE INDEX idx_search_notes_stale ON search_notes(stale) WHERE stale = 1;";

// FTS5 keeps new words in memory and writes them out as a segment when the
// transaction ends or the memory is full, merging segments as they pile up.
// A bulk build fills far more memory before writing and leaves merging to
// the end: merging as it goes rewrites every word list several times over.
constexpr const char* BULK_SETTINGS = "INSERT INTO search_words(search_words, rank) VALUES('hashsize', 8388608);"
                                      "INSERT INTO search_words(search_words, rank) VALUES('automerge', 0);"
                                      "INSERT INTO search_words(search_words, rank) VALUES('crisismerge', 64);";
// FTS5's own defaults, for updates of a note or a few at a time. The
// savepoint first makes FTS5 write out the words it still holds under the
// bulk settings: written out under these, they would set off a merge.
constexpr const char* UPDATE_SETTINGS = "SAVEPOINT search_words_written; RELEASE search_words_written;"
                                        "INSERT INTO search_words(search_words, rank) VALUES('hashsize', 1048576);"
                                        "INSERT INTO search_words(search_words, rank) VALUES('automerge', 4);"
                                        "INSERT INTO search_words(search_words, rank) VALUES('crisismerge', 16);";

constexpr const char* DROP_TABLES = "DROP TABLE IF EXISTS search_words; DROP TABLE IF EXISTS search_notes;";

// Titles weigh most, then tags, notebook and file names, then the text, and
// below it the words recognized in attachments, which may be misread.
// A bulk build keeps this many bytes of words before writing them in order.
constexpr std::size_t BULK_PENDING_BYTES = 32u << 20;

constexpr const char* COLUMN_WEIGHTS = "10.0, 5.0, 3.0, 1.0, 3.0, 0.5";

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

std::string recognized_words(const std::vector<RecognizedText>& recognition) {
    std::string text;
    for (const RecognizedText& part : recognition) {
        if (!text.empty()) text += '\n';
        text += part.text;
    }
    return text;
}

// The document without the texts that go to the word index alone.
SearchDocument facts_of(const SearchDocument& document) {
    SearchDocument facts;
    facts.title = document.title;
    facts.tags = document.tags;
    facts.mime_types = document.mime_types;
    facts.created = document.created;
    facts.updated = document.updated;
    facts.source = document.source;
    facts.author = document.author;
    facts.source_url = document.source_url;
    facts.reminder_order = document.reminder_order;
    facts.reminder_time = document.reminder_time;
    facts.reminder_done_time = document.reminder_done_time;
    facts.flags = document.flags;
    return facts;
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
    Statement query(db_, "SELECT COUNT(*) FROM main.sqlite_master WHERE (name = 'search_notes' AND sql = ?) "
                         "OR (name = 'search_words' AND sql = ?)");
    query.bind(1, std::string_view(CREATE_NOTES_TABLE)).bind(2, std::string_view(CREATE_WORDS_TABLE)).step();
    return query.integer(0) == 2;
}

void SearchIndex::recreate() {
    if (temporary_) {
        // Unqualified names find the temporary tables first, so every
        // statement of this object reads and writes them.
        db_->execute_script("DROP TABLE IF EXISTS temp.search_words; DROP TABLE IF EXISTS temp.search_notes;",
                            "removing the search index");
        const auto in_temp = [](std::string_view create, std::string_view table) {
            std::string sql(create);
            return sql.replace(sql.find(table), table.size(), "temp." + std::string(table)) + ";";
        };
        db_->execute_script(
            (in_temp(CREATE_NOTES_TABLE, "search_notes") + in_temp(CREATE_WORDS_TABLE, "search_words")).c_str(),
            "creating the search index");
    } else {
        db_->execute_script(DROP_TABLES, "removing the search index");
        db_->execute_script((std::string(CREATE_NOTES_TABLE) + ";" + CREATE_WORDS_TABLE + ";" + CREATE_INDEXES).c_str(),
                            "creating the search index");
    }
    db_->execute_script(BULK_SETTINGS, "setting up the search index");
    fresh_ = true;
}

void SearchIndex::finish_rebuild() {
    write_pending();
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

SearchWords search_words(const SearchDocument& document) {
    return {.title = spaced_for_index(document.title),
            .tags = spaced_for_index(joined(document.tags, ' ')),
            .body = spaced_for_index(document.body),
            .files = spaced_for_index(joined(document.file_names, ' ')),
            .recognition = spaced_for_index(recognized_words(document.recognition))};
}

void SearchIndex::put(const std::string& guid, const std::string& notebook_guid, bool active,
                      const SearchDocument& document) {
    put(guid, notebook_guid, active, document, search_words(document));
}

void SearchIndex::put(const std::string& guid, const std::string& notebook_guid, bool active,
                      const SearchDocument& document, SearchWords words) {
    if (!fresh_) remove(guid);
    Row row{.id = new_row_id(document.updated),
            .guid = guid,
            .notebook_guid = notebook_guid,
            .active = active,
            .facts = facts_of(document),
            .words = {std::move(words.title), std::move(words.tags), notebook_words(notebook_guid),
                      std::move(words.body), std::move(words.files), std::move(words.recognition)}};
    if (!fresh_) return write(row);
    for (const std::string& text : row.words) pending_bytes_ += text.size();
    pending_.push_back(std::move(row));
    if (pending_bytes_ >= BULK_PENDING_BYTES) write_pending();
}

void SearchIndex::write_pending() {
    // The word index takes rows in the order of their numbers without
    // writing out what it holds; a lower number makes it write.
    std::sort(pending_.begin(), pending_.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
    for (const Row& row : pending_) write(row);
    pending_.clear();
    pending_bytes_ = 0;
}

void SearchIndex::write(const Row& row) {
    if (!insert_note_) {
        // No RETURNING: a statement that returns rows from a write opens a
        // savepoint, and each savepoint makes FTS5 write out the words it
        // holds in memory, one small segment per note.
        insert_note_.emplace(db_,
                             "INSERT INTO search_notes(id, guid, notebook_guid, is_active, created, updated, title, "
                             "tags, mime_types, source, author, source_url, reminder_order, reminder_time, "
                             "reminder_done_time, flags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert_words_.emplace(db_, "INSERT INTO search_words(rowid, title, tags, notebook, body, files, recognition) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    }
    const SearchDocument& document = row.facts;
    const auto bind_optional = [this](int index, const auto& value) {
        if (value)
            insert_note_->bind(index, *value);
        else
            insert_note_->bind_null(index);
    };
    insert_note_->bind(1, row.id).bind(2, row.guid).bind(3, row.notebook_guid).bind(4, row.active);
    insert_note_->bind(5, document.created).bind(6, document.updated).bind(7, document.title);
    insert_note_->bind(8, stored_tags(document.tags)).bind(9, stored_tags(document.mime_types));
    bind_optional(10, document.source);
    bind_optional(11, document.author);
    bind_optional(12, document.source_url);
    bind_optional(13, document.reminder_order);
    bind_optional(14, document.reminder_time);
    bind_optional(15, document.reminder_done_time);
    insert_note_->bind(16, document.flags);
    insert_note_->run();
    insert_words_->bind(1, row.id);
    for (std::size_t i = 0; i < row.words.size(); ++i) insert_words_->bind(static_cast<int>(i) + 2, row.words[i]);
    insert_words_->run();
}

std::int64_t SearchIndex::new_row_id(std::int64_t updated) {
    for (std::int64_t span = search_span_of(updated); span <= SEARCH_LAST_SPAN; ++span) {
        const std::int64_t first = first_search_row_of(span);
        const std::int64_t last = first + (SEARCH_ROWS_PER_SPAN - 1);
        std::int64_t next = first;
        if (fresh_) {
            // Only this object writes during a bulk build: it knows the numbers it gave.
            if (const auto given = next_row_ids_.find(span); given != next_row_ids_.end()) next = given->second;
        } else {
            // Numbers of replaced notes stay in the word index and must not come back.
            if (!highest_row_id_)
                highest_row_id_.emplace(db_, "SELECT max(id) FROM search_words_docsize WHERE id BETWEEN ? AND ?");
            highest_row_id_->bind(1, first).bind(2, last);
            if (highest_row_id_->step() && !highest_row_id_->is_null(0)) next = highest_row_id_->integer(0) + 1;
            highest_row_id_->reset();
        }
        if (next <= last) {
            if (fresh_) next_row_ids_[span] = next + 1;
            return next;
        }
    }
    throw StorageError("The search index has no room for another note; rebuild it with manage reindex.");
}

void SearchIndex::mark_stale(const std::string& guid, const std::string& notebook_guid, bool active) const {
    Statement update(db_, "UPDATE search_notes SET stale = 1, notebook_guid = ?, is_active = ? WHERE guid = ?");
    update.bind(1, notebook_guid).bind(2, active).bind(3, guid).run();
    if (sqlite3_changes(db_->handle()) > 0) return;
    // Below zero: numbers of rows without words, which no number of the
    // word index can take, so no replaced note's words are taken for its.
    Statement(db_, "INSERT INTO search_notes(id, guid, notebook_guid, is_active, stale) "
                   "VALUES ((SELECT min(coalesce(min(id), 0), 0) - 1 FROM search_notes), ?, ?, ?, 1)")
        .bind(1, guid)
        .bind(2, notebook_guid)
        .bind(3, active)
        .run();
}

void SearchIndex::mark_notebook_stale_if_renamed(const std::string& notebook_guid, const std::string& name,
                                                 const std::string* stack) const {
    Statement update(db_, "UPDATE search_notes SET stale = 1 WHERE notebook_guid = ?1 AND NOT EXISTS "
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
    // The word index keeps a row's length for every row it was given.
    Statement query(db_, "SELECT (SELECT COUNT(*) FROM search_words_docsize) - "
                         "(SELECT COUNT(*) FROM search_notes WHERE id >= 0)");
    query.step();
    return query.integer(0);
}

namespace {

// The conditions a match must meet, with the values they take in order.
struct MatchClause {
    std::string sql;
    std::vector<std::string> values;
    bool ranked = false;
};

const char* field_column(SearchField field) {
    switch (field) {
        case SearchField::created: return "d.created";
        case SearchField::updated: return "d.updated";
        case SearchField::source: return "d.source";
        case SearchField::author: return "d.author";
        case SearchField::source_url: return "d.source_url";
        case SearchField::reminder_order: return "d.reminder_order";
        case SearchField::reminder_time: return "d.reminder_time";
        case SearchField::reminder_done_time: return "d.reminder_done_time";
    }
    return "NULL";
}

// A name in a column of names between unit separators: the whole name, or
// its start.
std::string listed_name(const char* column, const SearchCondition& condition, MatchClause& clause) {
    if (condition.text.empty()) return fmt::format("{} <> ''", column);
    clause.values.push_back(condition.text);
    return fmt::format("instr(lower({}), char(31) || lower(?){}) > 0", column, condition.prefix ? "" : " || char(31)");
}

std::string condition_sql(const SearchCondition& condition, MatchClause& clause) {
    using Kind = SearchCondition::Kind;
    const char* column = field_column(condition.field);
    std::string sql;
    switch (condition.kind) {
        case Kind::words:
            clause.values.push_back(condition.text);
            sql = "d.id IN (SELECT rowid FROM search_words WHERE search_words MATCH ?)";
            break;
        case Kind::notebook:
            // Numbered parameters would clash with the clause's own; the value goes in twice instead.
            clause.values.push_back(condition.text);
            sql = "d.notebook_guid IN (SELECT guid FROM notebooks WHERE lower(name) = lower(?) OR lower(stack) = "
                  "lower(?))";
            clause.values.push_back(condition.text);
            break;
        case Kind::tag: sql = listed_name("d.tags", condition, clause); break;
        case Kind::resource: sql = listed_name("d.mime_types", condition, clause); break;
        case Kind::text_field:
            if (condition.text.empty()) {
                sql = fmt::format("{} IS NOT NULL", column);
            } else {
                clause.values.push_back(condition.text);
                sql = condition.prefix ? fmt::format("instr(lower({}), lower(?)) = 1", column)
                                       : fmt::format("lower({}) = lower(?)", column);
            }
            break;
        case Kind::time_from:
            clause.values.push_back(std::to_string(condition.number));
            // Before the time, for a negated term, is a time that is set.
            return fmt::format("coalesce({} {} CAST(? AS INTEGER), 0)", column, condition.negated ? "<" : ">=");
        case Kind::is_set: sql = fmt::format("{} IS NOT NULL", column); break;
        case Kind::flag: sql = fmt::format("(d.flags & {}) <> 0", condition.number); break;
    }
    return condition.negated ? "NOT coalesce(" + sql + ", 0)" : "coalesce(" + sql + ", 0)";
}

std::string joined_with(const std::vector<std::string>& items, std::string_view separator) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += separator;
        text += item;
    }
    return text;
}

bool is_wanted_words(const SearchCondition& condition) {
    return condition.kind == SearchCondition::Kind::words && !condition.negated;
}

MatchClause match_clause(const SearchFilter& filter) {
    MatchClause clause;
    // Ranking needs the word index in the query itself, matching the wanted
    // words: all of them, or any of them when nothing else is asked for.
    std::vector<std::string> wanted_words;
    for (const SearchCondition& condition : filter.conditions)
        if (is_wanted_words(condition)) wanted_words.push_back("(" + condition.text + ")");
    const bool only_wanted_words = wanted_words.size() == filter.conditions.size();
    clause.ranked = !wanted_words.empty() && (!filter.any || only_wanted_words);
    if (clause.ranked) {
        clause.sql =
            "FROM search_words CROSS JOIN search_notes d ON d.id = search_words.rowid WHERE search_words MATCH ?";
        clause.values.push_back(joined_with(wanted_words, filter.any ? " OR " : " AND "));
    } else {
        clause.sql = "FROM search_notes d WHERE 1";
    }
    std::vector<std::string> terms;
    for (const SearchCondition& condition : filter.conditions)
        if (!clause.ranked || !is_wanted_words(condition)) terms.push_back(condition_sql(condition, clause));
    if (!terms.empty()) clause.sql += " AND (" + joined_with(terms, filter.any ? " OR " : " AND ") + ")";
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

std::vector<WalkedRow> newest_matches(const std::shared_ptr<SqliteConnection>& db, const MatchClause& clause,
                                      std::size_t count) {
    // Rows come down the index's numbers, which follow the notes' dates
    // (search_date_order.h): a common word's walk ends early.
    std::string sql = "SELECT d.id, d.updated, d.guid";
    if (clause.ranked)
        sql += fmt::format(", {}(search_words, {}) {} ORDER BY search_words.rowid DESC", WINDOW_RANK_FUNCTION,
                           COLUMN_WEIGHTS, clause.sql);
    else
        sql += " " + clause.sql + " ORDER BY d.id DESC";
    Statement query(db, sql);
    bind_all(query, clause.values);
    NewestRows newest(count);
    while (query.step()) {
        const std::int64_t id = query.integer(0);
        if (!newest.may_enter(id)) break;
        newest.add({id, query.is_null(1) ? std::numeric_limits<std::int64_t>::min() : query.integer(1), query.text(2),
                    clause.ranked ? query.real(3) : 0.0});
    }
    return newest.take();
}

}  // namespace

std::vector<SearchIndexHit> SearchIndex::find(const SearchFilter& filter) const {
    const MatchClause clause = match_clause(filter);
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(filter.limit, 0));
    // Ranking costs more than finding: only a window of the newest matches
    // is ranked. Unranked matches show newest first, so the newest are all
    // that is needed.
    std::vector<WalkedRow> rows = newest_matches(
        db_, clause, clause.ranked ? static_cast<std::size_t>(std::max<std::int64_t>(filter.rank_window, 1)) : limit);
    const std::size_t shown = std::min(limit, rows.size());
    // The rank depends on the note and the query alone (see search_rank.h), and
    // equal ranks go by date: the same data ranks the same however it was indexed.
    if (clause.ranked)
        std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end(),
                          [](const WalkedRow& a, const WalkedRow& b) {
                              return a.rank != b.rank ? a.rank < b.rank : newer_row(a, b);
                          });
    rows.resize(shown);
    Statement details(db_,
                      "SELECT guid, title, notebook_guid, is_active, updated, tags FROM search_notes WHERE id = ?");
    std::vector<SearchIndexHit> hits;
    for (const WalkedRow& row : rows) {
        if (details.bind(1, row.id).step())
            hits.push_back({details.text(0), details.optional_text(1).value_or(""),
                            details.optional_text(2).value_or(""), details.integer(3) != 0, details.integer(4),
                            tags_from_column(details.optional_text(5).value_or(""))});
        details.reset();
    }
    return hits;
}

}  // namespace larkbox::storage
