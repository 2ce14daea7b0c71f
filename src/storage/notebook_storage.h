#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "edam_types.h"
#include "storage/lazy_sequence.h"
#include "storage/sqlite_storage.h"

namespace larkbox::storage {

// Notebooks and the bookkeeping of linked notebooks.
class NoteBookStorage : public SqliteStorage {
public:
    using SqliteStorage::SqliteStorage;

    void add_notebooks(const std::vector<evernote::edam::Notebook>& notebooks) const;
    // guid, name and stack of every notebook, in no particular order.
    LazySequence<evernote::edam::Notebook> iter_notebooks() const;
    // Stored active notes of the notebook.
    std::int64_t get_notebook_notes_count(const std::string& notebook_guid) const;
    // The notebooks' notes stay.
    // Returns how many stored rows went.
    std::int64_t expunge_notebooks(const std::vector<std::string>& guids) const;

    // Replacing an existing row resets its usn to 0.
    void add_linked_notebook(const evernote::edam::LinkedNotebook& l_notebook,
                             const evernote::edam::Notebook& notebook) const;
    // Fails with LinkedNotebookNotFoundError when the pair is not stored.
    evernote::edam::Notebook get_notebook_by_linked_guid(const std::string& l_notebook_guid) const;
    // 0 when the linked notebook has no row.
    std::int64_t get_linked_notebook_usn(const std::string& l_notebook_guid) const;
    void set_linked_notebook_usn(const std::string& l_notebook_guid, std::int64_t usn) const;
    // Returns how many stored rows went.
    std::int64_t expunge_linked_notebooks(const std::vector<std::string>& guids) const;
};

}  // namespace larkbox::storage
