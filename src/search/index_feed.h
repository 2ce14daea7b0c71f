#pragma once

// The notes of a bulk build of the search index, made ready ahead on
// worker threads and put into the index in order on the calling thread:
// decoding a note and taking its texts apart cost more than indexing them,
// and the index has one writer.

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "common/thread_pool.h"
#include "edam_types.h"
#include "storage/search_index.h"

namespace larkbox::search {

// One note, ready for the index.
struct IndexEntry {
    std::string guid;
    std::string title;  // for the warning about an unreadable note
    std::string notebook_guid;
    bool active = true;
    std::optional<storage::SearchDocument> document;  // none: the note could not be read
    storage::SearchWords words;
    std::string failure;  // why it could not be read
};

IndexEntry index_entry(const evernote::edam::Note& note);

// Workers for a build: the index has one writer, and a few of the other
// processors make notes ready for it.
unsigned index_workers();

// Bytes of notes the jobs ahead may hold; a larger note still goes ahead, alone.
inline constexpr std::size_t INDEX_LOOK_AHEAD_BYTES = 32u << 20;

class IndexFeed {
public:
    using Job = std::function<IndexEntry()>;
    // Called on the calling thread for each entry, in order.
    using Sink = std::function<void(IndexEntry&)>;

    IndexFeed(ThreadPool& pool, Sink sink);
    ~IndexFeed();
    IndexFeed(const IndexFeed&) = delete;
    IndexFeed& operator=(const IndexFeed&) = delete;

    // Queues the job of a note of about `bytes`; waits for the oldest
    // entries to go to the sink while the jobs ahead hold too much.
    void add(Job job, std::size_t bytes);
    // Hands every entry still queued to the sink.
    void finish();

private:
    void take_oldest();

    struct Pending {
        std::future<IndexEntry> entry;
        std::size_t bytes = 0;
    };
    ThreadPool& pool_;
    Sink sink_;
    std::size_t window_;
    std::deque<Pending> pending_;
    std::size_t pending_bytes_ = 0;
};

}  // namespace larkbox::search
