#include "search/index_feed.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/processors.h"
#include "search/note_text.h"

namespace larkbox::search {

IndexEntry index_entry(const evernote::edam::Note& note) {
    IndexEntry entry;
    entry.guid = note.guid;
    entry.title = note.title;
    entry.notebook_guid = note.notebookGuid;
    entry.active = note.active;
    entry.document = search_document(note);
    entry.words = storage::search_words(*entry.document);
    return entry;
}

// Past four, more workers only take turns from the writer on a busy machine.
unsigned index_workers() { return std::clamp(processor_count(), 2U, 5U) - 1; }

IndexFeed::IndexFeed(ThreadPool& pool, Sink sink)
    : pool_(pool),
      sink_(std::move(sink)),
      // Enough notes ahead to keep every worker busy while one is indexed.
      window_(4 * static_cast<std::size_t>(pool.size()) + 4) {}

IndexFeed::~IndexFeed() {
    // Jobs still running hand their entries to their futures; wait for them.
    for (Pending& pending : pending_)
        if (pending.entry.valid()) pending.entry.wait();
}

void IndexFeed::add(Job job, std::size_t bytes) {
    while (!pending_.empty() && (pending_.size() >= window_ || pending_bytes_ + bytes > INDEX_LOOK_AHEAD_BYTES))
        take_oldest();
    auto task = std::make_shared<std::packaged_task<IndexEntry()>>(std::move(job));
    pending_.push_back({task->get_future(), bytes});
    pending_bytes_ += bytes;
    pool_.submit([task] { (*task)(); });
}

void IndexFeed::finish() {
    while (!pending_.empty()) take_oldest();
}

void IndexFeed::take_oldest() {
    Pending oldest = std::move(pending_.front());
    pending_.pop_front();
    pending_bytes_ -= oldest.bytes;
    IndexEntry entry = oldest.entry.get();
    sink_(entry);
}

}  // namespace larkbox::search
