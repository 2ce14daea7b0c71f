// Measures `larkbox export` (notebook mode) on a generated database against
// the bare work it cannot avoid, in one run: liblzma decompression of every
// stored blob plus base64 of every attachment body, on one thread. Prints
// both times, their ratio and the export's peak resident memory, which must
// stay far below the largest notebook. Also times an only-modified run over
// an unchanged database against the full export: it must write nothing.
//
// Usage: bench_export [database] — a given database file is made once and
// reused by later runs.

#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/base64.h"
#include "common/config.h"
#include "common/processors.h"
#include "export/tree/source_digest.h"
#include "export/tree/staged_file.h"
#include "larkbox_run.h"
#include "note_corpus.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_db.h"

namespace {

namespace fs = std::filesystem;
using namespace larkbox;
using Clock = std::chrono::steady_clock;
using evernote::edam::Note;

constexpr size_t kAttachmentNotes = 100;
constexpr size_t kBigNotebookNotes = 60;  // 60 x 2 MiB in one notebook
constexpr size_t kAttachmentBytes = 2u << 20;

bench::CorpusShape shape() {
    return {.text_notes = 2000, .attachment_notes = kAttachmentNotes, .attachment_bytes = kAttachmentBytes};
}

std::vector<Note> corpus() {
    std::vector<Note> notes = bench::make_note_corpus(shape());
    for (size_t i = 0; i < kBigNotebookNotes; ++i) notes[notes.size() - 1 - i].__set_notebookGuid("notebook-big");
    return notes;
}

void make_database(const fs::path& path, const std::vector<Note>& notes) {
    fmt::print("Generating {} ...\n", path.string());
    std::fflush(stdout);
    storage::initialize_db(path);
    storage::SqliteStorage storage(path);
    storage.config().set_config_value(storage::CONFIG_DB_VERSION, std::to_string(CURRENT_DB_VERSION));
    std::vector<evernote::edam::Notebook> notebooks;
    for (int i = 0; i < 7; ++i) {
        evernote::edam::Notebook nb;
        nb.__set_guid("notebook-" + std::to_string(i));
        nb.__set_name("Notebook " + std::to_string(i));
        if (i % 2 == 1) nb.__set_stack("Stack");
        notebooks.push_back(nb);
    }
    evernote::edam::Notebook big;
    big.__set_guid("notebook-big");
    big.__set_name("Big");
    notebooks.push_back(big);
    storage.notebooks().add_notebooks(notebooks);
    const storage::NoteStorage store = storage.notes();
    for (const Note& note : notes) store.add_note(note);
}

// Writes back what earlier runs left dirty, so that the kernel's writeback of
// one run's files does not land in the timing of the next.
void settle() { ::sync(); }

// liblzma alone, output discarded into a reused buffer.
void decompress(const std::span<const unsigned char> blob, std::string& buffer) {
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) throw std::runtime_error("lzma init");
    stream.next_in = blob.data();
    stream.avail_in = blob.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        stream.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
        stream.avail_out = buffer.size();
        ret = lzma_code(&stream, LZMA_FINISH);
    }
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) throw std::runtime_error("lzma decode");
}

// Only the decompression and the base64 are timed; reading each blob and
// finding its attachment bodies is not.
double bare_seconds(const fs::path& database, size_t& notes) {
    storage::SqliteStorage storage(database);
    storage::Statement rows(storage.db(), "SELECT raw_note FROM notes");
    std::string buffer(1 << 20, '\0');
    size_t checksum = 0;
    settle();
    notes = 0;
    Clock::duration timed{};
    while (rows.step()) {
        const auto blob = rows.blob(0);
        const auto note = storage::decode_note_blob(blob);
        if (!note) throw std::runtime_error("unreadable blob");
        const auto start = Clock::now();
        decompress(blob, buffer);
        for (const auto& resource : note->resources) checksum += base64_encode(resource.data.body).size();
        timed += Clock::now() - start;
        ++notes;
    }
    if (checksum == 0) throw std::runtime_error("no attachments");
    return std::chrono::duration<double>(timed).count();
}

struct ReadAndHash {
    double read = 1e30;  // reading every blob, one thread
    double hash = 1e30;  // SHA-256 of every blob already in memory, one thread
};

// The part of an only-modified run over unchanged notes that no change
// check can skip without a stored change marker: reading every blob, in
// the order and by the path the export reads them, and hashing it. Both are
// timed apart, each on one thread; a blob is held only while it is hashed.
ReadAndHash read_and_hash_seconds(const fs::path& database) {
    storage::SqliteStorage storage(database);
    const storage::NoteStorage store = storage.notes();
    std::vector<std::string> notebooks;
    storage::Statement guids(storage.db(), "SELECT guid FROM notebooks");
    while (guids.step()) notebooks.push_back(guids.text(0));
    settle();
    Clock::duration reading{};
    Clock::duration hashing{};
    std::uint64_t bytes = 0;
    for (const std::string& guid : notebooks) {
        auto start = Clock::now();
        auto rows = store.iter_note_rows(guid);
        for (auto row = rows.begin(); row != rows.end();) {
            const std::string blob = std::move(row->raw_note);
            const auto read = Clock::now();
            reading += read - start;
            bytes += exports::blob_digest(blob).size();
            start = Clock::now();
            hashing += start - read;
            ++row;  // reads the next blob
        }
        reading += Clock::now() - start;
    }
    if (bytes == 0) throw std::runtime_error("no blobs read");
    return {std::chrono::duration<double>(reading).count(), std::chrono::duration<double>(hashing).count()};
}

// Writes the files below `from` again below `to` as the export writes
// files (temporary name, then rename; a second name of a file already
// written where the export links one), on one thread, and times only that:
// what making the Markdown and HTML folders costs with no rendering at all.
// One file is held at a time, so the benchmark's own peak memory, which the
// exports it starts later inherit, stays small.
double rewrite_seconds(const std::vector<fs::path>& from, const fs::path& to) {
    fs::remove_all(to);
    settle();
    std::map<ino_t, fs::path> written;  // by the inode of the file copied
    Clock::duration timed{};
    for (const fs::path& root : from)
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            struct stat source {};
            if (::stat(entry.path().c_str(), &source) != 0) throw std::runtime_error("cannot stat an exported file");
            std::string bytes(entry.file_size(), '\0');
            std::ifstream(entry.path(), std::ios::binary)
                .read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            const fs::path path = to / root.filename() / fs::relative(entry.path(), root);
            const auto first = written.find(source.st_ino);
            const auto start = Clock::now();
            fs::create_directories(path.parent_path());
            if (first == written.end() || !exports::place_second_name(first->second, path, bytes.size())) {
                exports::StagedFile file(path);
                file.write(bytes);
                file.commit();
            }
            timed += Clock::now() - start;
            written.emplace(source.st_ino, path);
        }
    fs::remove_all(to);
    return std::chrono::duration<double>(timed).count();
}

using ExportRun = bench::LarkboxRun;

ExportRun export_run(const fs::path& database, const fs::path& out, const std::vector<std::string>& extra = {},
                     bool fresh = true) {
    if (fresh) {
        fs::remove_all(out);
        fs::remove_all(out.string() + "_md");
        fs::remove_all(out.string() + "_html");
    }
    std::vector<std::string> args = {"-q", "export", out.string(), "-d", database.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return bench::run_larkbox(args);
}

// Every file below a folder with the time it was last written.
std::map<fs::path, fs::file_time_type> file_times(const fs::path& folder) {
    std::map<fs::path, fs::file_time_type> times;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) times[entry.path()] = entry.last_write_time();
    return times;
}

// Files that are new or written again since `before`.
size_t files_written_since(const std::map<fs::path, fs::file_time_type>& before, const fs::path& folder) {
    size_t written = 0;
    for (const auto& [path, time] : file_times(folder)) {
        const auto it = before.find(path);
        if (it == before.end() || it->second != time) ++written;
    }
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    // A folder of this run's own: other runs may be generating at the same time.
    std::string work_template = (fs::temp_directory_path() / "larkbox-bench-export-XXXXXX").string();
    if (!mkdtemp(work_template.data())) throw std::runtime_error("cannot create a temporary folder");
    const fs::path work = work_template;
    const fs::path database = argc > 1 ? fs::path(argv[1]) : work / "bench.db";
    // The corpus is dropped before the export runs: a spawned child's peak
    // memory starts from its parent's.
    if (!fs::exists(database)) make_database(database, corpus());
    size_t notes = 0;

    double best_export = 1e30, best_bare = 1e30, best_content = 1e30, best_unchanged = 1e30, best_rewrite = 1e30,
           best_start = 1e30, best_first_content = 1e30;
    ReadAndHash best_read_hash;
    long peak = 0, content_peak = 0;
    size_t unchanged_written = 0;
    for (int round = 0; round < 3; ++round) {
        const ExportRun run = export_run(database, work / "out");
        best_export = std::min(best_export, run.seconds);
        peak = std::max(peak, run.peak_rss_kib);
        best_bare = std::min(best_bare, bare_seconds(database, notes));
        const ExportRun content = export_run(database, work / "content", {"--export-md", "--export-html"});
        best_content = std::min(best_content, content.seconds);
        content_peak = std::max(content_peak, content.peak_rss_kib);
        best_rewrite =
            std::min(best_rewrite, rewrite_seconds({work / "content_md", work / "content_html"}, work / "rewritten"));
        const ReadAndHash read_hash = read_and_hash_seconds(database);
        best_read_hash.read = std::min(best_read_hash.read, read_hash.read);
        best_read_hash.hash = std::min(best_read_hash.hash, read_hash.hash);
        best_start = std::min(best_start, bench::run_larkbox({"--version"}).seconds);
        // The first only-modified run writes everything and its state; the
        // second finds the database as the first left it.
        const fs::path modified = work / "modified";
        export_run(database, modified, {"--only-modified"});
        // The same first run with the Markdown and HTML files, whose states
        // grow with every note, beside the plain run of the same files.
        best_first_content =
            std::min(best_first_content, export_run(database, work / "first",
                                                    {"--overwrite", "--only-modified", "--export-md", "--export-html"})
                                             .seconds);
        const auto before = file_times(modified);
        best_unchanged = std::min(best_unchanged, export_run(database, modified, {"--only-modified"}, false).seconds);
        unchanged_written = std::max(unchanged_written, files_written_since(before, modified));
    }
    for (const char* suffix : {"", "_md", "_html"}) {
        fs::remove_all(work.string() + "/content" + suffix);
        fs::remove_all(work.string() + "/first" + suffix);
    }
    fs::remove_all(work / "modified");
    std::uintmax_t largest = 0, total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work / "out"))
        if (entry.is_regular_file()) {
            largest = std::max(largest, entry.file_size());
            total += entry.file_size();
        }
    fmt::print("notes: {}, database: {:.0f} MiB, ENEX written: {:.0f} MiB, largest file: {:.0f} MiB\n", notes,
               static_cast<double>(fs::file_size(database)) / (1 << 20), static_cast<double>(total) / (1 << 20),
               static_cast<double>(largest) / (1 << 20));
    fmt::print("export wall time: {:.2f} s\n", best_export);
    fmt::print("bare work (xz decode + base64, one thread): {:.2f} s\n", best_bare);
    fmt::print("ratio export / bare: {:.2f} (goal <= 1.25)\n", best_export / best_bare);
    fmt::print(
        "export with Markdown and HTML: {:.2f} s, ratio to ENEX only: {:.2f} (goal <= 1.30), peak RSS {:.0f} MiB\n",
        best_content, best_content / best_export, static_cast<double>(content_peak) / 1024);
    fmt::print("  floor: writing the same Markdown and HTML files alone, one thread: {:.2f} s; "
               "the export with them took {:.2f} s more than ENEX alone\n",
               best_rewrite, best_content - best_export);
    fmt::print("first --overwrite --only-modified export with Markdown and HTML: {:.2f} s, ratio to the same "
               "export without them: {:.2f} (goal <= 1.25: saving the states costs as the notes grow, not more)\n",
               best_first_content, best_first_content / best_content);
    fmt::print("only-modified export of an unchanged database: {:.2f} s, ratio to the full export: {:.2f} "
               "(goal <= 0.25), files written: {} (goal 0)\n",
               best_unchanged, best_unchanged / best_export, unchanged_written);
    // No run that reads and hashes every blob beats this: the one reading
    // thread, or both works spread evenly over every processor, whichever
    // is longer, after the program has started.
    const unsigned processors = processor_count();
    const double check_floor =
        best_start + std::max(best_read_hash.read, (best_read_hash.read + best_read_hash.hash) / processors);
    fmt::print("  floor: reading every blob as the export does, one thread: {:.2f} s; hashing them, one thread: "
               "{:.2f} s; starting larkbox alone (--version): {:.2f} s\n",
               best_read_hash.read, best_read_hash.hash, best_start);
    fmt::print("  floor: the start-up, then the reading and hashing spread evenly over {} processors: {:.2f} s, "
               "ratio to the full export: {:.2f}; the run took {:.2f}x that\n",
               processors, check_floor, check_floor / best_export, best_unchanged / check_floor);
    fmt::print("export peak RSS: {:.0f} MiB (largest notebook in the database: {:.0f} MiB)\n",
               static_cast<double>(peak) / 1024, static_cast<double>(kBigNotebookNotes * kAttachmentBytes) / (1 << 20));
    fs::remove_all(work);
    return 0;
}
