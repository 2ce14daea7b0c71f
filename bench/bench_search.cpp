// Measures the search index on generated notes in one run and prints:
// indexing time / decoding time of the same notes, the time of a few
// queries, and the index's size against the database without it.
// Usage: bench_search [notes] (default 100000)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "note_corpus.h"
#include "search/note_search.h"
#include "search/note_text.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/search_index.h"

namespace {

using namespace larkbox;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

template <typename Work>
double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Multiplies the page count by the page size, so 1000 pages of 4096 bytes give 4096000. SQLite
// counts free pages too, so space released inside the file still counts. Each statement must be
// stepped to its single row before the value is read.
std::int64_t database_bytes(const storage::SqliteStorage& storage) {
    storage::Statement pages(storage.db(), "PRAGMA page_count");
    pages.step();
    storage::Statement size(storage.db(), "PRAGMA page_size");
    size.step();
    return pages.integer(0) * size.integer(0);
}

// Owns a temporary folder for the length of a run and deletes it with its contents when it goes
// out of scope.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench-search-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and path_ can
        // be set only afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void store_notes(const storage::SqliteStorage& storage, const std::vector<evernote::edam::Note>& notes) {
    std::vector<evernote::edam::Notebook> notebooks;
    // The corpus spreads its notes over notebook-0 to notebook-6 by index modulo 7, so these seven
    // guids must match it.
    for (int i = 0; i < 7; ++i) {
        evernote::edam::Notebook notebook;
        notebook.__set_guid("notebook-" + std::to_string(i));
        notebook.__set_name("Notebook " + std::to_string(i));
        notebooks.push_back(notebook);
    }
    storage.notebooks().add_notebooks(notebooks);
    // Setting up only: each note is its own transaction, and waiting for the disk after each is not measured.
    storage.db()->execute_script("PRAGMA synchronous = OFF");
    const auto store = storage.notes();
    for (const auto& note : notes) store.add_encoded_note(note, storage::encode_note_blob(note));
    // Back to full syncing before anything is timed, so the index build's commit pays for its disk
    // writes.
    storage.db()->execute_script("PRAGMA synchronous = FULL");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    // Declared before the storage, so it is destroyed after it: the database is closed before its
    // folder is removed.
    ScratchFolder scratch;
    const fs::path path = scratch.path() / "bench.db";
    storage::initialize_db(path);
    const storage::SqliteStorage storage(path);

    fmt::print("generating and storing {} notes...\n", count);
    std::fflush(stdout);
    bench::CorpusShape shape;
    shape.text_notes = count;
    const auto corpus = bench::make_note_corpus(shape);
    store_notes(storage, corpus);
    // Taken before the index is built, so the difference to bytes_with is the growth caused by the
    // build.
    const std::int64_t bytes_without = database_bytes(storage);

    // All blobs are read into memory first, which keeps database reads out of the decoding time.
    std::vector<std::string> blobs;
    for (const auto& row : storage.notes().iter_all_note_rows()) blobs.push_back(row.raw_note);
    std::vector<evernote::edam::Note> decoded;
    // Reserving up front keeps the vector from growing and moving notes inside the timed loop.
    decoded.reserve(blobs.size());
    const double decode_time = seconds([&] {
        for (const auto& blob : blobs)
            decoded.push_back(*storage::decode_note_blob(
                {reinterpret_cast<const unsigned char*>(blob.data()), blob.size()}));
    });
    // Covers the whole rebuild in one transaction: recreating the index, extracting each note's
    // search text, storing it, finishing and committing. The notes are already decoded, so
    // decoding is not counted twice.
    const double index_time = seconds([&] {
        storage::Transaction transaction(storage.db(), "building the search index");
        storage::SearchIndex index(storage.db());
        index.recreate();
        for (const auto& note : decoded) index.put(note.guid, note.notebookGuid, note.active, search::search_document(note));
        index.finish_rebuild();
        transaction.commit();
    });
    const std::int64_t bytes_with = database_bytes(storage);

    fmt::print("notes: {}\n", decoded.size());
    fmt::print("decoding: {:.3f} s, indexing: {:.3f} s, indexing/decoding: {:.3f} (goal <= 0.3)\n", decode_time,
               index_time, index_time / decode_time);
    fmt::print("database without index: {} bytes, index: {} bytes, added: {:.1f} % (goal <= 40 %)\n", bytes_without,
               bytes_with - bytes_without, 100.0 * static_cast<double>(bytes_with - bytes_without) /
                                               static_cast<double>(bytes_without));

    // One word, a quoted phrase, a prefix, two words with a non-ASCII letter, and a number taken
    // from a title: with 100000 notes the last query is "Note 50000", and the corpus holds a note
    // titled that way.
    const std::vector<std::vector<std::string>> queries = {
        {"budget"}, {"\"project budget\""}, {"proj*"}, {"café", "review"}, {"Note", std::to_string(count / 2)}};
    for (const auto& words : queries) {
        std::string query;
        // Joins the words with single spaces and none in front. The phrase brings its own quotes,
        // so it stays together.
        for (const auto& word : words) query += (query.empty() ? "" : " ") + word;
        search::SearchOptions options;
        options.query = query;
        std::vector<double> times;
        std::size_t hits = 0;
        for (int round = 0; round < 5; ++round)
            times.push_back(seconds([&] { hits = search::search_notes(storage, options).size(); }));
        // Sorting five times puts the median at index 5 / 2 = 2 and the worst at the back.
        std::sort(times.begin(), times.end());
        fmt::print("query {:<22} median {:7.2f} ms, worst {:7.2f} ms, {} results (goal < 50 ms)\n", query,
                   times[times.size() / 2] * 1000, times.back() * 1000, hits);
    }
    return 0;
}
