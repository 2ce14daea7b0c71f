/*
 * Turns stored rows into prepared notes on a worker pool and hands them out in row order. Each
 * call to next() first tops up a queue of pending results, then waits for the oldest, so a slow
 * note holds back later ones even when they are done. Rows and tasks are read on the calling
 * thread; decoding, tag filtering and formatting run in the jobs.
 */
#include "export/note_stream.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "storage/corrupt_record.h"
#include "storage/note_blob.h"

namespace larkbox::exports {

NoteStream::NoteStream(const storage::NoteStorage& store, storage::LazySequence<storage::StoredNoteRow> rows,
                       WorkerPool& pool, std::vector<std::string> filter_tags, std::optional<NoteFormatter> formatter,
                       std::string notebook_name, TaskSource tasks)
    : store_(store),
      rows_(std::move(rows)),
      pool_(pool),
      filter_tags_(std::move(filter_tags)),
      formatter_(std::move(formatter)),
      notebook_name_(std::move(notebook_name)),
      tasks_(std::move(tasks)),
      // Enough notes ahead to keep every worker busy while one is written.
      window_(2 * static_cast<std::size_t>(pool.size()) + 1) {}

NoteStream::~NoteStream() {
    // Jobs refer to this stream; wait for those still running.
    for (Pending& p : pending_)
        if (p.result.valid()) p.result.wait();
}

std::optional<PreparedNote> NoteStream::next() {
    for (;;) {
        fill();
        if (pending_.empty()) return std::nullopt;
        // Taken off the queue before get(), which rethrows what the job threw: a further call then
        // goes on with the following note.
        Pending front = std::move(pending_.front());
        pending_.pop_front();
        Result result = front.result.get();
        if (result.corrupt) {
            store_.log_corrupt_note(front.row_key, result.failure);
            continue;
        }
        if (result.prepared) return std::move(result.prepared);
    }
}

void NoteStream::fill() {
    if (!cursor_) cursor_ = rows_.begin();
    // With 4 workers the window is 9, so at most 9 notes are queued, finished ones included.
    while (pending_.size() < window_ && *cursor_ != rows_.end()) {
        auto row = std::make_shared<storage::StoredNoteRow>(std::move(**cursor_));
        ++*cursor_;
        auto tasks = std::make_shared<std::vector<Task>>(formatter_ ? tasks_(row->guid) : std::vector<Task>{});
        auto promise = std::make_shared<std::promise<Result>>();
        // Guid and title are copied because the job owns the row from here on and empties its
        // blob.
        pending_.push_back({{row->guid, row->title, {}}, promise->get_future()});
        pool_.submit([this, row, tasks, promise] {
            try {
                promise->set_value(prepare(*row, *tasks));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
}

NoteStream::Result NoteStream::prepare(storage::StoredNoteRow& row, const std::vector<Task>& tasks) const {
    Result result;
    auto note = storage::decode_note_blob(storage::as_bytes(row.raw_note), &result.failure);
    // The compressed blob of a large note would otherwise stay while it is formatted.
    decltype(row.raw_note)().swap(row.raw_note);
    if (!note) {
        result.corrupt = true;
        return result;
    }
    // Neither prepared nor corrupt: next() passes over such a note without logging it.
    if (!passes_tag_filter(*note)) return result;
    PreparedNote prepared{std::move(*note), {}};
    if (formatter_) prepared.enex = formatter_->format_note(prepared.note, notebook_name_, tasks);
    result.prepared = std::move(prepared);
    return result;
}

// One shared tag is enough, compared exactly, letter case included; without filter tags every note
// passes, untagged ones too.
bool NoteStream::passes_tag_filter(const evernote::edam::Note& note) const {
    if (filter_tags_.empty()) return true;
    return std::any_of(note.tagNames.begin(), note.tagNames.end(), [this](const std::string& tag) {
        return std::find(filter_tags_.begin(), filter_tags_.end(), tag) != filter_tags_.end();
    });
}

}  // namespace larkbox::exports
