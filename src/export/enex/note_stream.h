#pragma once

// The notes of one export file, decoded and formatted ahead on a worker
// pool and handed out in file order. The notes ahead are bounded by their
// bytes, so memory follows the largest note, not the largest notebook.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/thread_pool.h"
#include "edam_types.h"
#include "export/enex/note_formatter.h"
#include "storage/note_storage.h"
#include "storage/xz_decoder_shelf.h"

namespace larkbox::exports {

// Bytes the notes ahead may hold (blobs, decoded notes, ENEX text); a note
// larger than this still goes ahead, alone.
inline constexpr std::uint64_t EXPORT_LOOK_AHEAD_BYTES = 32u << 20;

struct PreparedNote {
    evernote::edam::Note note;
    // The note's ENEX element; empty when the stream was asked not to format.
    std::string enex;
    // Instead of the two above: the row, for a note the caller expects to
    // need neither (see NoteStream::leave_undecoded).
    std::optional<storage::StoredNoteRow> undecoded;
    // The note's content had to be repaired for the ENEX element.
    bool content_repaired = false;
    // The guid of the note's row (a blob may hold another).
    std::string row_guid;
    // SHA-256 of the stored blob and of the ENEX element, 32 raw bytes each,
    // when the stream was asked for them (see NoteStream::take_digests).
    std::string blob_digest;
    std::string enex_digest;
};

// Whether a note has one of the tags (any note, without tags to match).
bool passes_tag_filter(const evernote::edam::Note& note, const std::vector<std::string>& filter_tags);

class NoteStream {
public:
    // Tasks of a note, read on the calling thread before its job is queued.
    using TaskSource = std::function<std::vector<Task>(const std::string& note_guid)>;
    // Called on the calling thread for each row before it is queued.
    using RowCheck = std::function<bool(const storage::StoredNoteRow& row)>;

    NoteStream(const storage::NoteStorage& store, storage::LazySequence<storage::StoredNoteRow> rows, ThreadPool& pool,
               std::vector<std::string> filter_tags, std::optional<NoteFormatter> formatter, std::string notebook_name,
               TaskSource tasks, StopToken stop = {}, std::uint64_t look_ahead_bytes = EXPORT_LOOK_AHEAD_BYTES);
    ~NoteStream();
    NoteStream(const NoteStream&) = delete;
    NoteStream& operator=(const NoteStream&) = delete;

    // The next note that passes the tag filter; unreadable blobs are
    // reported as corrupt and skipped.
    std::optional<PreparedNote> next();
    // Rows for which `check` holds come out undecoded, in their place.
    void leave_undecoded(RowCheck check) { leave_undecoded_ = std::move(check); }
    // Each decoded note comes with the digests of its blob and its element,
    // taken on the worker.
    void take_digests() { take_digests_ = true; }

private:
    struct Result {
        std::optional<PreparedNote> prepared;
        std::string failure;  // why the blob did not decode
        bool corrupt = false;
    };
    struct Pending {
        storage::StoredNoteRow row_key;  // guid and title only, for the corrupt warning
        std::future<Result> result;
        std::uint64_t charge = 0;
        // A note left undecoded is ready as it is queued: no promise for
        // it, and its PreparedNote (a large object to move) is made only as
        // it is handed out.
        std::optional<storage::StoredNoteRow> undecoded;
    };

    void fill();
    void queue_undecoded();
    Result prepare(storage::StoredNoteRow& row, const std::vector<Task>& tasks) const;

    storage::NoteStorage store_;
    storage::LazySequence<storage::StoredNoteRow> rows_;
    std::optional<storage::LazySequence<storage::StoredNoteRow>::iterator> cursor_;
    ThreadPool& pool_;
    std::vector<std::string> filter_tags_;
    std::optional<NoteFormatter> formatter_;
    std::string notebook_name_;
    TaskSource tasks_;
    StopToken stop_;
    RowCheck leave_undecoded_;
    bool take_digests_ = false;
    mutable storage::XzDecoderShelf decoders_;
    std::size_t window_;
    std::uint64_t budget_;
    std::uint64_t charged_ = 0;  // by the notes in pending_
    std::deque<Pending> pending_;
};

}  // namespace larkbox::exports
