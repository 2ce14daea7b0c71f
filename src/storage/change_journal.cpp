#include "storage/change_journal.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "storage/db_schema.h"

namespace larkbox::storage {

namespace {

// A schema object as this version makes it; SQLite keeps the text of each
// CREATE statement, which tells whether anyone dropped or changed one.
struct SchemaObject {
    const char* type;
    std::string name;
    std::string sql;
};

// Appends the items that `items` (a SELECT of one column) gives, then drops
// the older entries of those items: only the newest entry of an item counts.
// Plain INSERT and DELETE only: a conflict clause of the statement that fired
// the trigger (INSERT OR IGNORE, say) would override one given here.
std::string record_items(const std::string& items) {
    return fmt::format(
        "INSERT INTO change_journal(item) SELECT item FROM ({0}) WHERE item IS NOT NULL; "
        "DELETE FROM change_journal WHERE item IN (SELECT item FROM ({0})) "
        "AND seq < (SELECT max(newer.seq) FROM change_journal AS newer WHERE newer.item = change_journal.item);",
        items);
}

// What a row of the notes or of the kept copies touches.
std::string note_row_items(const char* row) {
    return fmt::format(
        "SELECT 'note:' || {0}.guid AS item UNION SELECT 'notes-of:' || {0}.notebook_guid "
        "UNION SELECT 'trash' WHERE {0}.is_active = 0",
        row);
}

// An insert may replace a row of the same guid (REPLACE fires no delete
// trigger), which may have been in another notebook or in the trash.
std::string replaced_note_row_items(const char* table) {
    return fmt::format(
        "SELECT 'notes-of:' || notebook_guid FROM {0} WHERE guid = NEW.guid "
        "UNION SELECT 'trash' FROM {0} WHERE guid = NEW.guid AND is_active = 0",
        table);
}

std::string trigger(const std::string& name, const std::string& when, const std::string& items) {
    return fmt::format("CREATE TRIGGER {} {} BEGIN {} END", name, when, record_items(items));
}

std::vector<SchemaObject> journal_objects() {
    std::vector<SchemaObject> objects = {
        {"table", "change_journal",
         "CREATE TABLE change_journal(seq INTEGER PRIMARY KEY AUTOINCREMENT, item TEXT NOT NULL)"},
        {"index", "idx_change_journal_item", "CREATE INDEX idx_change_journal_item ON change_journal(item, seq)"},
    };
    for (const char* table : {"notes", "notes_kept"}) {
        const std::string prefix = fmt::format("change_journal_{}_", table);
        objects.push_back({"trigger", prefix + "insert",
                           trigger(prefix + "insert", fmt::format("BEFORE INSERT ON {}", table),
                                   note_row_items("NEW") + " UNION " + replaced_note_row_items(table))});
        objects.push_back({"trigger", prefix + "update",
                           trigger(prefix + "update", fmt::format("AFTER UPDATE ON {}", table),
                                   note_row_items("OLD") + " UNION " + note_row_items("NEW"))});
        objects.push_back({"trigger", prefix + "delete",
                           trigger(prefix + "delete", fmt::format("AFTER DELETE ON {}", table),
                                   note_row_items("OLD"))});
    }
    const std::string prefix = "change_journal_notebooks_";
    objects.push_back({"trigger", prefix + "insert",
                       trigger(prefix + "insert", "BEFORE INSERT ON notebooks", "SELECT 'notebook:' || NEW.guid AS item")});
    objects.push_back({"trigger", prefix + "update",
                       trigger(prefix + "update", "AFTER UPDATE ON notebooks",
                               "SELECT 'notebook:' || OLD.guid AS item UNION SELECT 'notebook:' || NEW.guid")});
    objects.push_back({"trigger", prefix + "delete",
                       trigger(prefix + "delete", "AFTER DELETE ON notebooks", "SELECT 'notebook:' || OLD.guid AS item")});
    return objects;
}

// The identity entries: exactly one where the journal is sound.
std::vector<std::string> reset_tokens(const std::shared_ptr<SqliteConnection>& db) {
    std::vector<std::string> tokens;
    Statement query(db, "SELECT substr(item, 7) FROM change_journal WHERE item >= 'reset:' AND item < 'reset;'");
    while (query.step()) tokens.push_back(query.text(0));
    return tokens;
}

bool objects_intact(const std::shared_ptr<SqliteConnection>& db) {
    Statement query(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
    for (const SchemaObject& object : journal_objects()) {
        query.reset();
        query.bind(1, object.type).bind(2, object.name);
        if (!query.step() || query.is_null(0) || query.text(0) != object.sql) return false;
    }
    return true;
}

}  // namespace

std::string note_change_item(const std::string& note_guid) { return "note:" + note_guid; }
std::string notebook_notes_change_item(const std::string& notebook_guid) { return "notes-of:" + notebook_guid; }
std::string notebook_change_item(const std::string& notebook_guid) { return "notebook:" + notebook_guid; }

bool change_journal_intact(const std::shared_ptr<SqliteConnection>& db) {
    return objects_intact(db) && reset_tokens(db).size() == 1;
}

void install_change_journal(const std::shared_ptr<SqliteConnection>& db) {
    if (change_journal_intact(db)) return;
    Transaction transaction(db, "setting up the change journal");
    const std::vector<SchemaObject> objects = journal_objects();
    for (const SchemaObject& object : objects)
        if (std::string(object.type) == "trigger")
            db->execute_script(fmt::format("DROP TRIGGER IF EXISTS {};", object.name).c_str());
    // Every earlier entry goes with the old identity.
    db->execute_script("DROP TABLE IF EXISTS change_journal;");
    db->execute_script(NOTES_KEPT_TABLE);
    for (const SchemaObject& object : objects) db->execute_script((object.sql + ";").c_str());
    db->execute_script("INSERT INTO change_journal(item) VALUES ('reset:' || lower(hex(randomblob(16))));");
    transaction.commit();
}

std::optional<ChangeJournalMark> read_change_journal(const std::shared_ptr<SqliteConnection>& db) {
    if (!objects_intact(db)) return std::nullopt;
    std::vector<std::string> tokens = reset_tokens(db);
    if (tokens.size() != 1) return std::nullopt;
    Statement newest(db, "SELECT max(seq) FROM change_journal");
    if (!newest.step() || newest.is_null(0)) return std::nullopt;
    return ChangeJournalMark{std::move(tokens.front()), newest.integer(0)};
}

ChangeJournal::ChangeJournal(std::shared_ptr<SqliteConnection> db) : db_(std::move(db)) {}

void ChangeJournal::read_since(std::int64_t position) {
    if (read_after_ && position >= *read_after_) return;
    newest_.clear();
    // A range of the row id: grouped by item in SQL, the query would walk the
    // whole item index however few entries came after the position.
    Statement query(db_, "SELECT item, seq FROM change_journal WHERE seq > ?");
    query.bind(1, position);
    while (query.step()) {
        std::int64_t& newest = newest_[query.text(0)];
        newest = std::max(newest, query.integer(1));
    }
    read_after_ = position;
}

bool ChangeJournal::changed_since(const std::vector<std::string>& items, std::int64_t position) {
    read_since(position);
    for (const std::string& item : items) {
        const auto it = newest_.find(item);
        if (it != newest_.end() && it->second > position) return true;
    }
    return false;
}

std::vector<std::string> ChangeJournal::notes_changed_since(std::int64_t position) {
    read_since(position);
    const std::string prefix = note_change_item("");
    std::vector<std::string> guids;
    for (const auto& [item, seq] : newest_)
        if (seq > position && item.starts_with(prefix)) guids.push_back(item.substr(prefix.size()));
    return guids;
}

}  // namespace larkbox::storage
