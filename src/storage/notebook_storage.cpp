/*
 * Stores notebooks and their links to linked notebooks in two SQLite tables, `notebooks` and
 * `notebooks_linked`. Full notebook reads go through notebook_from_row, while writes replace whole
 * rows by guid inside a transaction. A link row holds just the two guids and a usn, so the
 * notebook itself has to be stored through add_notebooks before a lookup by linked guid can find
 * it.
 */
#include "storage/notebook_storage.h"

#include <fmt/format.h>

#include "common/log.h"
#include "common/log_format.h"
#include "storage/batch.h"
#include "storage/search_index.h"
#include "storage/storage_errors.h"

namespace larkbox::storage {

namespace {

using evernote::edam::Notebook;

const Logger& logger() {
    static const Logger instance = get_logger("note_storage");
    return instance;
}

// Columns are looked up by name, so a query feeding this must name its results guid, name and
// stack. A NULL stack leaves the field unset, matching how add_notebooks writes it.
Notebook notebook_from_row(const Statement& row) {
    Notebook notebook;
    notebook.__set_guid(row.text(row.column_index("guid")));
    notebook.__set_name(row.text(row.column_index("name")));
    if (auto stack = row.optional_text(row.column_index("stack"))) notebook.__set_stack(*stack);
    return notebook;
}

}  // namespace

void NoteBookStorage::add_notebooks(const std::vector<Notebook>& notebooks) const {
    for (const Notebook& notebook : notebooks)
        logger().debug("Adding/updating notebook {}", log_format_notebook(notebook));
    const SearchIndex index(db_);
    const bool indexed = index.exists();
    Transaction transaction(db_, "storing notebooks");
    Statement insert(db_, "REPLACE INTO notebooks(guid, name, stack) VALUES (?, ?, ?)");
    for (const Notebook& notebook : notebooks) {
        // The index is told before the REPLACE below, while the table still holds the old row to
        // compare with. An unset stack is passed as a null pointer, which keeps it distinct from
        // an empty one.
        if (indexed)
            index.mark_notebook_stale_if_renamed(notebook.guid, notebook.name,
                                                 notebook.__isset.stack ? &notebook.stack : nullptr);
        insert.bind(1, notebook.guid).bind(2, notebook.name);
        // NULL is bound explicitly because SQLite keeps bindings between runs of a statement;
        // otherwise a notebook without a stack could take the previous one's.
        if (notebook.__isset.stack)
            insert.bind(3, notebook.stack);
        else
            insert.bind_null(3);
        insert.run();
    }
    transaction.commit();
}

LazySequence<Notebook> NoteBookStorage::iter_notebooks() const {
    // The lambda shares ownership of the statement, so the query outlives this method and rows are
    // read as the sequence is consumed.
    auto query = std::make_shared<Statement>(db_, "SELECT guid, name, stack FROM notebooks");
    return LazySequence<Notebook>([query]() -> std::optional<Notebook> {
        if (!query->step()) return std::nullopt;
        return notebook_from_row(*query);
    });
}

std::int64_t NoteBookStorage::get_notebook_notes_count(const std::string& notebook_guid) const {
    Statement query(db_,
                    "SELECT COUNT(*) FROM notes WHERE notebook_guid = ? AND is_active = 1 AND raw_note IS NOT NULL");
    // COUNT(*) without GROUP BY yields one row even for an unknown guid, so the result of step()
    // needs no check.
    query.bind(1, notebook_guid).step();
    return query.integer(0);
}

std::int64_t NoteBookStorage::expunge_notebooks(const std::vector<std::string>& guids) const {
    return run_batch_by_guid(db_, "DELETE FROM notebooks WHERE guid = ?", guids);
}

void NoteBookStorage::add_linked_notebook(const evernote::edam::LinkedNotebook& l_notebook,
                                          const Notebook& notebook) const {
    logger().debug("Adding/updating linked notebook '{}' [{}] -> [{}]", l_notebook.shareName, l_notebook.guid,
                   notebook.guid);
    Transaction transaction(db_, "storing linked notebooks");
    Statement(db_, "REPLACE INTO notebooks_linked(guid, notebook_guid) VALUES (?, ?)")
        .bind(1, l_notebook.guid)
        .bind(2, notebook.guid)
        .run();
    transaction.commit();
}

Notebook NoteBookStorage::get_notebook_by_linked_guid(const std::string& l_notebook_guid) const {
    Statement query(db_, "SELECT notebooks.guid AS guid, notebooks.name AS name, notebooks.stack AS stack "
                         "FROM notebooks_linked JOIN notebooks ON notebooks.guid = notebooks_linked.notebook_guid "
                         "WHERE notebooks_linked.guid = ?");
    query.bind(1, l_notebook_guid);
    // The inner join needs both rows, so a link whose notebook is gone fails just like an unknown
    // linked guid.
    if (!query.step())
        throw LinkedNotebookNotFoundError(
            fmt::format("No local notebooks found for linked notebook {}", l_notebook_guid));
    return notebook_from_row(query);
}

std::int64_t NoteBookStorage::get_linked_notebook_usn(const std::string& l_notebook_guid) const {
    Statement query(db_, "SELECT usn FROM notebooks_linked WHERE guid = ?");
    query.bind(1, l_notebook_guid);
    return query.step() ? query.integer(0) : 0;
}

void NoteBookStorage::set_linked_notebook_usn(const std::string& l_notebook_guid, std::int64_t usn) const {
    Transaction transaction(db_, "saving the sync position of a linked notebook");
    // An UPDATE creates no row: for a guid that add_linked_notebook has not stored, this changes
    // nothing.
    Statement(db_, "UPDATE notebooks_linked SET usn = ? WHERE guid = ?").bind(1, usn).bind(2, l_notebook_guid).run();
    transaction.commit();
}

std::int64_t NoteBookStorage::expunge_linked_notebooks(const std::vector<std::string>& guids) const {
    return run_batch_by_guid(db_, "DELETE FROM notebooks_linked WHERE guid = ?", guids);
}

}  // namespace larkbox::storage
