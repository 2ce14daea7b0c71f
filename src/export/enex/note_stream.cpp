/*
 * Runs notes through a worker pool while keeping their order. next() first lets fill() queue rows
 * up to the window and byte budget, then takes the front of pending_ and waits for its future, so
 * results come out in row order whichever worker ends first. The queue, cursor and charge are
 * touched only on the calling thread; prepare() runs on the workers and reads the stream's
 * settings without a lock. For that reason take_digests has to be called before the first next().
 */
#include "export/enex/note_stream.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/interrupt.h"
#include "export/enex/note_memory.h"
#include "export/tree/source_digest.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"

namespace larkbox::exports {

// Reads and queues no row yet; the first next() does. The pool is held by reference and must
// outlive the stream. A pool of 4 gives a window of 9 notes.
NoteStream::NoteStream(const storage::NoteStorage& store, storage::LazySequence<storage::StoredNoteRow> rows,
                       ThreadPool& pool, std::vector<std::string> filter_tags, std::optional<NoteFormatter> formatter,
                       std::string notebook_name, TaskSource tasks, StopToken stop, std::uint64_t look_ahead_bytes)
    : store_(store),
      rows_(std::move(rows)),
      pool_(pool),
      filter_tags_(std::move(filter_tags)),
      formatter_(std::move(formatter)),
      notebook_name_(std::move(notebook_name)),
      tasks_(std::move(tasks)),
      stop_(std::move(stop)),
      // Enough notes ahead to keep every worker busy while one is written.
      window_(2 * static_cast<std::size_t>(pool.size()) + 1),
      budget_(look_ahead_bytes) {}

// An undecoded note has no future to wait for, hence the valid() check.
NoteStream::~NoteStream() {
    // Jobs refer to this stream; wait for those still running.
    for (Pending& p : pending_)
        if (p.result.valid()) p.result.wait();
}

std::optional<PreparedNote> NoteStream::next() {
    for (;;) {
        // Between two notes, every file written so far is complete: a stop
        // (Ctrl-C, the window's Stop) ends the export here.
        stop_.raise_if_requested();
        fill();
        if (pending_.empty()) return std::nullopt;
        Pending front = std::move(pending_.front());
        pending_.pop_front();
        charged_ -= front.charge;
        if (front.undecoded) {
            std::optional<PreparedNote> prepared(std::in_place);
            prepared->row_guid = front.undecoded->guid;
            prepared->undecoded = std::move(front.undecoded);
            return prepared;
        }
        // Blocks until the worker is done. An exception thrown in prepare() is thrown again here,
        // on the calling thread and in the note's own place.
        Result result = front.result.get();
        if (result.corrupt) {
            store_.log_corrupt_note(front.row_key, result.failure);
            continue;
        }
        // A note the tag filter turned away has neither a result nor the corrupt flag, so the loop
        // goes on to the next one.
        if (result.prepared) return std::move(result.prepared);
    }
}

void NoteStream::fill() {
    if (!cursor_) cursor_ = rows_.begin();
    while (pending_.size() < window_ && *cursor_ != rows_.end()) {
        if (leave_undecoded_ && leave_undecoded_(**cursor_)) {
            queue_undecoded();
            continue;
        }
        // Worked out before the row is moved from, while the cursor still holds the blob.
        const std::uint64_t charge = look_ahead_charge(storage::as_bytes((*cursor_)->raw_note), formatter_.has_value());
        // The next note waits in the cursor until the ones ahead are taken.
        if (!pending_.empty() && charged_ + charge > budget_) break;
        charged_ += charge;
        auto row = std::make_shared<storage::StoredNoteRow>(std::move(**cursor_));
        ++*cursor_;
        auto tasks = std::make_shared<std::vector<Task>>(formatter_ ? tasks_(row->guid) : std::vector<Task>{});
        // A promise can only be moved; behind a shared pointer the job that captures it can be
        // copied too.
        auto promise = std::make_shared<std::promise<Result>>();
        // The guid and title are copied before the job is submitted, since from then on the worker
        // may change the row.
        pending_.push_back({{row->guid, row->title, {}}, promise->get_future(), charge, std::nullopt});
        pool_.submit([this, row, tasks, promise] {
            try {
                promise->set_value(prepare(*row, *tasks));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
}

void NoteStream::queue_undecoded() {
    // Only the blob is charged, as neither a decoded note nor ENEX text will exist for it here.
    const std::uint64_t charge = (*cursor_)->raw_note.size();
    charged_ += charge;
    pending_.push_back({{}, {}, charge, std::move(**cursor_)});
    ++*cursor_;
}

NoteStream::Result NoteStream::prepare(storage::StoredNoteRow& row, const std::vector<Task>& tasks) const {
    Result result;
    storage::XzDecoderShelf::Loan decoder(decoders_);
    auto note = storage::decode_note_blob(storage::as_bytes(row.raw_note), &result.failure, &decoder.decoder());
    // Has to come before the swap below, which empties the blob being hashed.
    std::string digest = take_digests_ && note ? sha256_digest(row.raw_note) : std::string();
    // The compressed blob of a large note would otherwise stay while it is formatted.
    decltype(row.raw_note)().swap(row.raw_note);
    if (!note) {
        result.corrupt = true;
        return result;
    }
    if (!passes_tag_filter(*note, filter_tags_)) return result;
    // The guid is the row's, not the one in the decoded note.
    PreparedNote prepared{std::move(*note), {}, std::nullopt, false, row.guid, std::move(digest), {}};
    if (formatter_) {
        FormattedNote formatted = formatter_->format(prepared.note, notebook_name_, tasks);
        prepared.enex = std::move(formatted.enex);
        prepared.content_repaired = formatted.content_repaired;
        if (take_digests_) prepared.enex_digest = sha256_digest(prepared.enex);
    }
    result.prepared = std::move(prepared);
    return result;
}

bool passes_tag_filter(const evernote::edam::Note& note, const std::vector<std::string>& filter_tags) {
    if (filter_tags.empty()) return true;
    return std::any_of(note.tagNames.begin(), note.tagNames.end(), [&](const std::string& tag) {
        return std::find(filter_tags.begin(), filter_tags.end(), tag) != filter_tags.end();
    });
}

}  // namespace larkbox::exports
