// Measures an only-modified `larkbox export` after a few changed notes
// against a full export of the same database, side by side in one run: the
// run's cost must follow what changed (the change journal), not the size of
// the backup. Three rounds; prints the median and range of the ratio.
//
// Usage: bench_only_modified [notes (default 100000)] [notebooks|single-notes]
// [database] [spread] — a given database file is made once and reused by
// later runs. In notebook mode the changes go to one notebook, or with
// "spread" one to each of ten notebooks (ten files written again); with
// single notes they are always spread.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/config.h"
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

constexpr int kNotebooks = 14;
constexpr int kChanged = 10;

void make_database(const fs::path& path, std::size_t count, bool own_blobs) {
    fmt::print("Generating {} notes into {} ...\n", count, path.string());
    std::fflush(stdout);
    storage::initialize_db(path);
    storage::SqliteStorage storage(path);
    storage.config().set_config_value(storage::CONFIG_DB_VERSION, std::to_string(CURRENT_DB_VERSION));
    std::vector<evernote::edam::Notebook> notebooks;
    for (int i = 0; i < kNotebooks; ++i) {
        evernote::edam::Notebook nb;
        nb.__set_guid("notebook-" + std::to_string(i));
        nb.__set_name("Notebook " + std::to_string(i));
        if (i % 3 == 1) nb.__set_stack("Stack");
        notebooks.push_back(nb);
    }
    storage.notebooks().add_notebooks(notebooks);
    // The corpus's text notes again and again under new guids. In notebook
    // mode each blob is compressed once (the rows' guids differ from their
    // blobs', which a notebook file does not mind); single-note files are
    // named and recorded by the note's own guid, so there every note gets a
    // blob of its own, as a sync stores it.
    const std::vector<Note> corpus = bench::make_note_corpus({.text_notes = 1000, .attachment_notes = 0});
    std::vector<std::string> blobs;
    for (const Note& note : corpus) blobs.push_back(storage::encode_note_blob(note));
    const storage::NoteStorage store = storage.notes();
    storage::Transaction transaction(storage.db(), "generating notes");
    for (std::size_t i = 0; i < count; ++i) {
        Note note = corpus[i % corpus.size()];
        note.__set_guid(fmt::format("note-{:06d}", i));
        note.__set_title(fmt::format("{} {}", note.title, i));
        note.__set_notebookGuid("notebook-" + std::to_string(i % kNotebooks));
        note.__set_active(true);
        if (own_blobs)
            store.add_note(note);
        else
            store.add_encoded_note(note, blobs[i % blobs.size()]);
    }
    transaction.commit();
}

enum class Changes { one_notebook, ten_notebooks, spread };

// Changes `kChanged` notes as a sync would store them: all in the first
// notebook, one in each of ten notebooks, or spread over the notes.
void change_notes(const fs::path& path, std::size_t count, int round, Changes changes) {
    storage::SqliteStorage storage(path);
    const storage::NoteStorage store = storage.notes();
    for (int i = 0; i < kChanged; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const std::size_t index =
            changes == Changes::spread ? (n * count / kChanged + 7) % count
            : changes == Changes::ten_notebooks
                // Note k is in notebook k % kNotebooks: the i-th change goes to notebook i.
                ? (n * count / kChanged) / kNotebooks * kNotebooks + n + kNotebooks * static_cast<std::size_t>(round)
                : static_cast<std::size_t>(kNotebooks * (i * 97 + round));
        const std::string guid = fmt::format("note-{:06d}", index % count);
        const auto row = store.find_note_row(guid);
        if (!row) throw std::runtime_error("changed note missing");
        // The blob is a corpus note's: the row says which note it stands for.
        Note note = store.decode_note_row(*row).value();
        note.__set_guid(row->guid);
        note.__set_title(row->title);
        note.__set_notebookGuid("notebook-" + std::to_string(index % count % kNotebooks));
        note.__set_updated(note.updated + 1000 * (round + 1));
        note.__set_content(fmt::format("<en-note>changed in round {}</en-note>", round));
        store.add_note(note);
    }
}

double export_seconds(const fs::path& database, const fs::path& out, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-q", "export", out.string(), "-d", database.string(), "--no-export-date"};
    args.insert(args.end(), extra.begin(), extra.end());
    return bench::run_larkbox(args).seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 100000;
    const bool single_notes = argc > 2 && std::string(argv[2]) == "single-notes";
    const Changes changes = single_notes                                         ? Changes::spread
                            : argc > 4 && std::string(argv[4]) == "spread" ? Changes::ten_notebooks
                                                                           : Changes::one_notebook;
    const std::vector<std::string> mode =
        single_notes ? std::vector<std::string>{"--single-notes"} : std::vector<std::string>{};
    std::string work_template = (fs::temp_directory_path() / "larkbox-bench-only-modified-XXXXXX").string();
    if (!mkdtemp(work_template.data())) throw std::runtime_error("cannot create a temporary folder");
    const fs::path work = work_template;
    const fs::path database = argc > 3 ? fs::path(argv[3]) : work / "bench.db";
    if (!fs::exists(database)) make_database(database, count, single_notes);

    // The folder kept up to date run after run, as a cron line keeps it.
    const fs::path kept = work / "kept";
    std::vector<std::string> only_modified = mode;
    only_modified.push_back("--only-modified");
    export_seconds(database, kept, only_modified);
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        fs::remove_all(work / "full");
        const double full = export_seconds(database, work / "full", mode);
        change_notes(database, count, round, changes);
        const double modified = export_seconds(database, kept, only_modified);
        ratios.push_back(modified / full);
        fmt::print("round {}: full export {:.2f} s, only-modified after {} changed notes {:.3f} s, ratio {:.4f}\n",
                   round + 1, full, kChanged, modified, modified / full);
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    fmt::print("{}: only-modified after {} changed of {} notes / full export: median {:.4f}, range {:.4f}-{:.4f} "
               "(goal <= 0.05)\n",
               single_notes                          ? "single notes"
               : changes == Changes::ten_notebooks ? "notebooks, changes in ten"
                                                   : "notebooks",
               kChanged, count,
               ratios[1], ratios.front(), ratios.back());
    fs::remove_all(work);
    return 0;
}
