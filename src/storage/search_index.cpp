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

// The layout's own statements: exists() compares the file's with them, so
// that an index of an older layout is rebuilt rather than misread.
constexpr const char* CREATE_NOTES_TABLE =
    "CREATE TABLE search_notes(id INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT NOT NULL UNIQUE, "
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
                             "INSERT INTO search_notes(guid, notebook_guid, is_active, created, updated, title, tags, "
                             "mime_types, source, author, source_url, reminder_order, reminder_time, "
                             "reminder_done_time, flags) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert_words_.emplace(db_, "INSERT INTO search_words(rowid, title, tags, notebook, body, files, recognition) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
    }
    if (!fresh_) remove(guid);
    const auto bind_optional = [this](int index, const auto& value) {
        if (value)
            insert_note_->bind(index, *value);
        else
            insert_note_->bind_null(index);
    };
    insert_note_->bind(1, guid).bind(2, notebook_guid).bind(3, active).bind(4, document.created);
    insert_note_->bind(5, document.updated).bind(6, document.title).bind(7, stored_tags(document.tags));
    insert_note_->bind(8, stored_tags(document.mime_types));
    bind_optional(9, document.source);
    bind_optional(10, document.author);
    bind_optional(11, document.source_url);
    bind_optional(12, document.reminder_order);
    bind_optional(13, document.reminder_time);
    bind_optional(14, document.reminder_done_time);
    insert_note_->bind(15, document.flags);
    insert_note_->run();
    const std::int64_t id = sqlite3_last_insert_rowid(db_->handle());
    insert_words_->bind(1, id)
        .bind(2, spaced_for_index(document.title))
        .bind(3, spaced_for_index(joined(document.tags, ' ')))
        .bind(4, notebook_words(notebook_guid))
        .bind(5, spaced_for_index(document.body))
        .bind(6, spaced_for_index(joined(document.file_names, ' ')))
        .bind(7, spaced_for_index(recognized_words(document.recognition)))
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
    Statement query(db_, "SELECT seq FROM sqlite_sequence WHERE name = 'search_notes'");
    const std::int64_t issued = query.step() ? query.integer(0) : 0;
    return issued - live_rows();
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
        clause.sql = "FROM search_words JOIN search_notes d ON d.id = search_words.rowid WHERE search_words MATCH ?";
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

// The order of the notes a window holds: by the notes' own dates, so that
// the same notes make the same window however the index was kept.
constexpr const char* WINDOW_ORDER = "d.updated DESC, d.guid DESC";

struct WindowStart {
    std::int64_t updated = 0;
    std::string guid;
};

// Ranking a match costs far more than finding it: so the window's matches
// are found first, most recently updated first, and only they are ranked.
std::optional<WindowStart> window_start(const std::shared_ptr<SqliteConnection>& db, const MatchClause& clause,
                                        std::int64_t window) {
    Statement query(db, "SELECT d.updated, d.guid " + clause.sql + " ORDER BY " + WINDOW_ORDER + " LIMIT 2 OFFSET ?");
    const int index = bind_all(query, clause.values);
    query.bind(index, std::max<std::int64_t>(window - 1, 0));
    if (!query.step()) return std::nullopt;
    WindowStart start{query.integer(0), query.text(1)};
    // Exactly as many matches as the window holds are all ranked.
    if (!query.step()) return std::nullopt;
    return start;
}

}  // namespace

std::vector<SearchIndexHit> SearchIndex::find(const SearchFilter& filter) const {
    const MatchClause clause = match_clause(filter);
    std::string sql = "SELECT d.guid, d.title, d.notebook_guid, d.is_active, d.updated, d.tags " + clause.sql;
    std::optional<WindowStart> start;
    if (clause.ranked) {
        start = window_start(db_, clause, filter.rank_window);
        if (start) sql += " AND (d.updated, d.guid) >= (?, ?)";
        // The rank depends on the note and the query alone (see search_rank.h), and
        // equal ranks go by date: the same data ranks the same however it was indexed.
        sql += fmt::format(" ORDER BY {}(search_words, {}), {} LIMIT ?", WINDOW_RANK_FUNCTION, COLUMN_WEIGHTS,
                           WINDOW_ORDER);
    } else {
        sql += fmt::format(" ORDER BY {} LIMIT ?", WINDOW_ORDER);
    }
    Statement query(db_, sql);
    int index = bind_all(query, clause.values);
    if (start) {
        query.bind(index++, start->updated);
        query.bind(index++, start->guid);
    }
    query.bind(index, filter.limit);
    std::vector<SearchIndexHit> hits;
    while (query.step())
        hits.push_back({query.text(0), query.optional_text(1).value_or(""), query.optional_text(2).value_or(""),
                        query.integer(3) != 0, query.integer(4),
                        tags_from_column(query.optional_text(5).value_or(""))});
    return hits;
}

}  // namespace larkbox::storage
