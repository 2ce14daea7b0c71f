// Measures the search index on generated notes in one run and prints:
// indexing time / decoding time of the same notes, the median and worst
// time of 20 queries that mix words with search terms, and the index's
// share of the database.
// Usage: bench_search [notes] (default 100000)

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/thread_pool.h"
#include "note_corpus.h"
#include "search/index_feed.h"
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

// The processor time of the calling thread: the index has one writer, and on
// a busy machine its share of the processors varies from run to run.
double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the work once and gives its wall time in seconds; unlike thread_cpu_seconds, this includes
// waiting for the disk and for other threads.
template <typename Work>
double seconds(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::int64_t database_bytes(const storage::SqliteStorage& storage) {
    storage::Statement pages(storage.db(), "PRAGMA page_count");
    pages.step();
    storage::Statement size(storage.db(), "PRAGMA page_size");
    size.step();
    return pages.integer(0) * size.integer(0);
}

// Owns a temporary folder for the length of the run. In main it is declared before the storage, so
// it is destroyed after it and the folder goes last.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp writes the chosen name over the six X, so it needs a buffer it may change.
        std::string pattern = (fs::temp_directory_path() / "bench-search-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The corpus's notes all share their tags and attributes; search terms need
// notes that differ: tags, sources, checkboxes, reminders and photos with
// recognized words spread over them.
void vary_for_search_terms(std::vector<evernote::edam::Note>& notes) {
    const std::vector<std::string> tags = {"work", "ideas", "home", "travel", "done", "later", "receipts", "reading"};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        evernote::edam::Note& note = notes[i];
        std::vector<std::string> names = {tags[i % tags.size()]};
        // The second tag moves on once every eight notes and is left out where it equals the
        // first: note 9 gets "ideas" alone, note 10 gets "home" and "ideas".
        if ((i / tags.size()) % tags.size() != i % tags.size()) names.push_back(tags[(i / tags.size()) % tags.size()]);
        note.__set_tagNames(names);
        // Edited as a copy and set back, so the author and latitude from the corpus stay; notes
        // not picked below keep the source "desktop.mac".
        evernote::edam::NoteAttributes attributes = note.attributes;
        if (i % 5 == 0) attributes.__set_source("mobile.android");
        if (i % 7 == 0) attributes.__set_sourceURL("https://example.com/page/" + std::to_string(i));
        if (i % 11 == 0) {
            attributes.__set_reminderOrder(note.created);
            attributes.__set_reminderTime(note.created + 86400000);
        }
        note.__set_attributes(attributes);
        const std::size_t end = note.content.rfind("</en-note>");
        if (end != std::string::npos && i % 6 < 2)
            note.content.insert(end, i % 6 == 0 ? "<div><en-todo checked=\"true\"/>done</div>"
                                                : "<div><en-todo/>open</div>");
        if (i % 9 == 0) {
            evernote::edam::Resource photo;
            photo.__set_guid("photo-" + std::to_string(i));
            photo.__set_mime("image/png");
            evernote::edam::ResourceAttributes file;
            file.__set_fileName("receipt-" + std::to_string(i) + ".png");
            photo.__set_attributes(file);
            evernote::edam::Data recognition;
            // Two weighted readings of one word, a second word, and a number that differs between
            // photos. The query "cashier 500" needs that number: note 4500 is the first photo to
            // have it, as 4500 % 9 is 0 and 4500 % 1000 is 500.
            recognition.__set_body(
                "<?xml version=\"1.0\"?><recoIndex><item><t w=\"80\">CASHIER</t><t w=\"20\">cashler</t></item>"
                "<item><t w=\"90\">Total</t></item><item><t w=\"70\">" +
                std::to_string(i % 1000) + "</t></item></recoIndex>");
            photo.__set_recognition(recognition);
            note.resources.push_back(photo);
            // push_back goes past the setter, so the flag is set by hand; without it Thrift leaves
            // an optional field out of the encoded note.
            note.__isset.resources = true;
        }
    }
}

void store_notes(const storage::SqliteStorage& storage, const std::vector<evernote::edam::Note>& notes) {
    std::vector<evernote::edam::Notebook> notebooks;
    // base_note spreads the notes over notebook-0 to notebook-6, so the guids and the count here
    // must match its index % 7.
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
    // Back on before the timed work, so that the commit of the index waits for the disk again.
    storage.db()->execute_script("PRAGMA synchronous = FULL");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    ScratchFolder scratch;
    const fs::path path = scratch.path() / "bench.db";
    storage::initialize_db(path);
    const storage::SqliteStorage storage(path);

    fmt::print("generating and storing {} notes...\n", count);
    std::fflush(stdout);
    bench::CorpusShape shape;
    shape.text_notes = count;
    auto corpus = bench::make_note_corpus(shape);
    vary_for_search_terms(corpus);
    store_notes(storage, corpus);
    const std::int64_t bytes_without = database_bytes(storage);

    // The blobs are read into memory first, so the decoding time holds no database reads.
    std::vector<std::string> blobs;
    for (const auto& row : storage.notes().iter_all_note_rows()) blobs.push_back(row.raw_note);
    std::vector<evernote::edam::Note> decoded;
    decoded.reserve(blobs.size());
    const double decode_cpu_start = thread_cpu_seconds();
    const double decode_time = seconds([&] {
        for (const auto& blob : blobs)
            decoded.push_back(
                *storage::decode_note_blob({reinterpret_cast<const unsigned char*>(blob.data()), blob.size()}));
    });
    const double decode_cpu = thread_cpu_seconds() - decode_cpu_start;
    // As a rebuild indexes them, their texts read on the workers it uses.
    const unsigned workers = search::index_workers();
    // This clock leaves out the workers' time; for the decoding above, which runs on this thread
    // alone, it covers everything.
    const double index_cpu_start = thread_cpu_seconds();
    const double index_time = seconds([&] {
        storage::Transaction transaction(storage.db(), "building the search index");
        storage::SearchIndex index(storage.db());
        index.recreate();
        ThreadPool pool(workers);
        search::IndexFeed feed(pool, [&](search::IndexEntry& entry) {
            index.put(entry.guid, entry.notebook_guid, entry.active, *entry.document, std::move(entry.words));
        });
        // The task keeps a reference to an element of decoded, not to something that ends with the
        // iteration, so decoded must not grow or shrink until the feed is finished.
        for (const auto& note : decoded) feed.add([&note] { return search::index_entry(note); }, note.content.size());
        feed.finish();
        index.finish_rebuild();
        transaction.commit();
    });
    const double index_cpu = thread_cpu_seconds() - index_cpu_start;
    const std::int64_t bytes_with = database_bytes(storage);

    fmt::print("notes: {}\n", decoded.size());
    fmt::print("decoding: {:.3f} s, indexing ({} workers and the writer): {:.3f} s, indexing/decoding: {:.3f} "
               "(goal <= 0.3)\n",
               decode_time, workers, index_time, index_time / decode_time);
    fmt::print("processor time of the decoding thread: {:.3f} s, of the index's writer: {:.3f} s, writer/decoding: "
               "{:.3f}\n",
               decode_cpu, index_cpu, index_cpu / decode_cpu);
    // Two shares of the same bytes: an index of 25 on a database of 100 adds 25 % but makes up 20
    // % of the 125 in total.
    fmt::print("database without index: {} bytes, index: {} bytes, added: {:.1f} %, the index's share of the "
               "database: {:.1f} %\n",
               bytes_without, bytes_with - bytes_without,
               100.0 * static_cast<double>(bytes_with - bytes_without) / static_cast<double>(bytes_without),
               100.0 * static_cast<double>(bytes_with - bytes_without) / static_cast<double>(bytes_with));

    // The terms rest on what make_note_corpus and vary_for_search_terms put into the notes; a
    // change there can leave a query with nothing to find, and its time then says little. The
    // created range, for one, lies inside the span of dates that base_note draws.
    const std::vector<std::string> queries = {
        "budget",
        "\"project budget\"",
        "proj*",
        "café review",
        "Note " + std::to_string(count / 2),
        "intitle:note budget",
        "tag:travel",
        "tag:rea* review",
        "-tag:done budget",
        "notebook:\"Notebook 3\" review",
        "created:2017-07-15 -created:2017-07-20",
        "updated:year-20 budget",
        "any: budget review",
        "todo:true budget",
        "todo:false -tag:work",
        "resource:image/* cashier",
        "cashier 500",
        "source:mobile.* sourceurl:https://example.com/page/7*",
        "reminderorder:* -tag:work",
        "any: tag:later intitle:plan",
    };
    std::vector<double> medians;
    for (const std::string& query : queries) {
        search::SearchOptions options;
        options.query = query;
        std::vector<double> times;
        std::size_t hits = 0;
        for (int round = 0; round < 3; ++round)
            times.push_back(seconds([&] { hits = search::search_notes(storage, options).size(); }));
        std::sort(times.begin(), times.end());
        // With three runs this is times[1], so a single slow run, such as a first one that still
        // has to read from disk, does not count.
        medians.push_back(times[times.size() / 2]);
        fmt::print("query {:<56} {:7.2f} ms (median of 3), {} results\n", query, medians.back() * 1000, hits);
    }
    std::sort(medians.begin(), medians.end());
    // For the 20 queries middle is 10, and the median is the mean of entries 9 and 10. The worst
    // time printed is the largest of the per-query medians, not the slowest single run.
    const std::size_t middle = medians.size() / 2;
    const double median = medians.size() % 2 ? medians[middle] : (medians[middle - 1] + medians[middle]) / 2;
    fmt::print("{} queries: median {:.2f} ms (goal < 50 ms), worst {:.2f} ms (goal < 200 ms)\n", medians.size(),
               median * 1000, medians.back() * 1000);
    return 0;
}
