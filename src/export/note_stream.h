#pragma once

// The notes of one export file, decoded and formatted ahead on a worker
// pool and handed out in file order. Only a few notes are in flight at once,
// so memory follows the largest note, not the largest notebook.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "edam_types.h"
#include "export/note_formatter.h"
#include "export/worker_pool.h"
#include "storage/note_storage.h"

namespace larkbox::exports {

struct PreparedNote {
    evernote::edam::Note note;
    // The note's ENEX element; empty when the stream was asked not to format.
    std::string enex;
};

class NoteStream {
public:
    // Tasks of a note, read on the calling thread before its job is queued.
    using TaskSource = std::function<std::vector<Task>(const std::string& note_guid)>;

    NoteStream(const storage::NoteStorage& store, storage::LazySequence<storage::StoredNoteRow> rows,
               WorkerPool& pool, std::vector<std::string> filter_tags, std::optional<NoteFormatter> formatter,
               std::string notebook_name, TaskSource tasks);
    ~NoteStream();
    NoteStream(const NoteStream&) = delete;
    NoteStream& operator=(const NoteStream&) = delete;

    // The next note that passes the tag filter; unreadable blobs are
    // reported as corrupt and skipped.
    std::optional<PreparedNote> next();

private:
    struct Result {
        std::optional<PreparedNote> prepared;
        std::string failure;  // why the blob did not decode
        bool corrupt = false;
    };
    struct Pending {
        storage::StoredNoteRow row_key;  // guid and title only, for the corrupt warning
        std::future<Result> result;
    };

    void fill();
    Result prepare(storage::StoredNoteRow& row, const std::vector<Task>& tasks) const;
    bool passes_tag_filter(const evernote::edam::Note& note) const;

    storage::NoteStorage store_;
    storage::LazySequence<storage::StoredNoteRow> rows_;
    std::optional<storage::LazySequence<storage::StoredNoteRow>::iterator> cursor_;
    WorkerPool& pool_;
    std::vector<std::string> filter_tags_;
    std::optional<NoteFormatter> formatter_;
    std::string notebook_name_;
    TaskSource tasks_;
    std::size_t window_;
    std::deque<Pending> pending_;
};

}  // namespace larkbox::exports
