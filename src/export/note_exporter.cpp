#include "export/note_exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/case_fold.h"
#include "common/file_text.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/log_format.h"
#include "common/processors.h"
#include "common/progress.h"
#include "common/utf8.h"
#include "export/enex/background_digest.h"
#include "export/enex/element_check.h"
#include "export/tree/export_signature.h"
#include "export/tree/export_tree.h"
#include "export/tree/file_identity.h"
#include "export/tree/json_state_file.h"
#include "export/tree/source_digest.h"
#include "export/tree/staged_file.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/reminders_storage.h"
#include "storage/storage_errors.h"
#include "storage/tasks_storage.h"

namespace larkbox::exports {

namespace {

// One worker per core beyond the writing thread, at least one, at most four.
unsigned export_worker_count() { return std::clamp(processor_count(), 1U, 4U); }

// Raised whenever ENEX files come out differently for the same notes, so that
// an only-modified run writes every file once more instead of keeping the
// older form until a note changes. 2: split CDATA ends, only characters XML
// allows. 3: note content repaired where importers refuse it.
constexpr int ENEX_RENDERING = 3;

using evernote::edam::Note;
using evernote::edam::Notebook;
using nlohmann::ordered_json;

constexpr std::string_view kEnexSuffix = ".enex";
constexpr std::string_view kTrashName = "Trash";

Logger logger() { return get_logger("note_exporter"); }

// Two owners of one key in one run (the trash beside a notebook named
// "Trash", two notes without guid of one title) would share one state entry
// and push each other to a new name on every run; the later one gets a key
// of its own, the same one on every run over the same notebooks.
std::string claim_key(std::set<std::string>& claimed, const std::string& key) {
    std::string candidate = key;
    for (int n = 2; claimed.contains(candidate); ++n) candidate = fmt::format("{}#{}", key, n);
    claimed.insert(candidate);
    return candidate;
}

std::string note_title(const Note& note) { return note.__isset.title ? note.title : std::string(); }
std::string optional_guid(const Note& note) { return note.__isset.guid ? note.guid : std::string(); }

// The most changed notes an only-modified single-note run reads by the
// journal alone; more go through the full pass, which bounds its memory.
constexpr std::size_t kChangesOnlyLimit = 1000;

// How often a run that keeps states saves them (see note_done).
constexpr std::int64_t STATE_SAVE_MIN_NOTES = 200;
constexpr std::chrono::seconds STATE_SAVE_INTERVAL{60};

std::string note_key(const Note& note) {
    return note.__isset.guid && !note.guid.empty() ? note.guid : "path:" + note_title(note);
}

// A stack's folder is shared by every stack whose name folds alike, as a
// file system that ignores letter case would share it.
std::string stack_owner(const std::string& stack) { return "stack:" + fold_case(sanitize_fs_name(stack)); }

// The trash's folders are never a notebook's, whatever it is called.
constexpr std::string_view kTrashOwner = "trash";

std::optional<std::string> stack_of(const Notebook& notebook) {
    if (notebook.__isset.stack && !notebook.stack.empty()) return notebook.stack;
    return std::nullopt;
}

// The recorded entry of a key, or null when there is none or it is no object.
const ordered_json* entry_of(const StateMap& map, const std::string& key) {
    const ordered_json* entry = map.find(key);
    return entry && entry->is_object() ? entry : nullptr;
}

// The same, read where it lies: a single-note state is looked at once or
// more per note, a few members at a time.
std::optional<StateEntry> look_up(const StateMap& map, const std::string& key) {
    std::optional<StateEntry> entry = map.entry(key);
    return entry && entry->is_object() ? entry : std::nullopt;
}

std::optional<StateEntry> look_at(const ordered_json* entry) {
    return entry && entry->is_object() ? std::optional<StateEntry>(StateEntry(*entry)) : std::nullopt;
}

bool written_in_this_rendering(const std::optional<StateEntry>& entry) {
    return entry && entry->integer("rendering") == ENEX_RENDERING;
}

std::optional<std::string> text_member(const std::optional<StateEntry>& entry, const char* name) {
    return entry ? entry->text(name) : std::nullopt;
}

std::optional<std::string> text_member(const ordered_json* entry, const char* name) {
    return text_member(look_at(entry), name);
}

// The first n characters (not bytes) of a text.
std::string first_characters(const std::string& text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size() && count < n; ++count) {
        ++end;
        while (end < text.size() && is_utf8_continuation(text[end])) ++end;
    }
    return text.substr(0, end);
}

// The notebook that notes of unlisted notebooks are exported under; it has
// no guid, which no notebook of the database lacks.
Notebook unknown_notebook() {
    Notebook notebook;
    notebook.__set_name(std::string(storage::UNKNOWN_NOTEBOOK_NAME));
    return notebook;
}

// The rows of several notebooks, one notebook after the other.
storage::LazySequence<storage::StoredNoteRow> rows_of_notebooks(const storage::NoteStorage& notes,
                                                                std::vector<std::string> guids) {
    using Rows = storage::LazySequence<storage::StoredNoteRow>;
    struct State {
        storage::NoteStorage notes;
        std::vector<std::string> guids;
        std::size_t next = 0;
        std::optional<Rows> rows;
        Rows::iterator it;
    };
    auto state = std::make_shared<State>(State{notes, std::move(guids), 0, std::nullopt, {}});
    return Rows([state]() -> std::optional<storage::StoredNoteRow> {
        while (true) {
            if (state->rows && state->it != std::default_sentinel) {
                storage::StoredNoteRow row = std::move(*state->it);
                ++state->it;
                return row;
            }
            if (state->next >= state->guids.size()) return std::nullopt;
            state->rows.emplace(state->notes.iter_note_rows(state->guids[state->next++]));
            state->it = state->rows->begin();
        }
    });
}

// Whether files are there, answered from one listing of each folder: for
// many files of a few folders, far cheaper than a look-up per file. A name
// is there as a look-up by path would find it (a link, only when what it
// points to is there).
class FolderListings {
public:
    bool holds(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size()) return false;
        const std::string folder = path.substr(0, slash);
        auto it = names_.find(folder);
        if (it == names_.end()) it = names_.emplace(folder, list(folder)).first;
        return it->second.contains(std::string_view(path).substr(slash + 1));
    }

private:
    struct Hash : std::hash<std::string_view> {
        using is_transparent = void;
    };
    using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;

    static Names list(const std::string& folder) {
        Names names;
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder.empty() ? "/" : folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code ignored;
            if (it->is_symlink(ignored) && !std::filesystem::exists(it->path(), ignored)) continue;
            names.insert(it->path().filename().string());
        }
        return names;
    }

    std::unordered_map<std::string, Names> names_;
};

// The previous file of a notebook, read at the places its index names.
class PreviousFile {
public:
    PreviousFile(const std::filesystem::path& path, ThreadPool& pool)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)), pool_(pool) {}
    ~PreviousFile() {
        if (fd_ < 0) return;
        // Once the new file has replaced it, this is the last reference to
        // the old one: closing it frees all its pages, which costs about as
        // much as copying them. A worker does that while the run goes on.
        try {
            pool_.submit([fd = fd_] { ::close(fd); });
        } catch (...) {
            ::close(fd_);
        }
    }
    PreviousFile(const PreviousFile&) = delete;
    PreviousFile& operator=(const PreviousFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The bytes at [offset, offset + length), valid until the next read;
    // nullopt when the file holds fewer. The notes mostly come in the order
    // of the file: it is read ahead in large pieces, not note by note.
    std::optional<std::string_view> read(std::uint64_t offset, std::uint64_t length) {
        if (offset < buffer_offset_ || offset + length > buffer_offset_ + buffer_.size()) {
            buffer_offset_ = offset;
            buffer_.resize(std::max<std::uint64_t>(length, kReadAhead));
            std::uint64_t done = 0;
            while (done < buffer_.size()) {
                const ssize_t n = ::pread(fd_, buffer_.data() + done, buffer_.size() - done,
                                          static_cast<off_t>(offset + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += static_cast<std::uint64_t>(n);
            }
            buffer_.resize(done);
            if (done < length) return std::nullopt;
        }
        return std::string_view(buffer_).substr(offset - buffer_offset_, length);
    }

private:
    static constexpr std::uint64_t kReadAhead = 1 << 20;
    int fd_;
    ThreadPool& pool_;
    std::string buffer_;
    std::uint64_t buffer_offset_ = 0;
};

}  // namespace

std::filesystem::path derive_format_dir(const std::filesystem::path& target_dir, const std::string& format) {
    const std::filesystem::path dir = target_dir.lexically_normal();
    std::filesystem::path name = dir.filename();
    std::filesystem::path parent = dir.parent_path();
    if (name.empty()) {  // "/data/backup/" normalises to a trailing empty name
        name = parent.filename();
        parent = parent.parent_path();
    }
    if (name.empty() || name == "." || name == "..") {
        name = "output";
        parent = dir;
    }
    return parent / (name.string() + "_" + format);
}

NoteExporter::NoteExporter(const storage::SqliteStorage& storage, NoteExporterOptions options, StopToken stop)
    : storage_(storage.db()),
      options_(std::move(options)),
      stop_(std::move(stop)),
      access_(options_.shared_permissions ? ExportAccess::umask : ExportAccess::owner_only),
      safe_paths_(std::filesystem::absolute(options_.target_dir), options_.overwrite || options_.only_modified,
                  &claims_, access_),
      attachment_exporter_(std::filesystem::absolute(options_.target_dir), options_.overwrite, options_.only_modified),
      pool_(export_worker_count()),
      writes_(pool_),
      state_path_(std::filesystem::absolute(options_.target_dir) / ".export-state-enex.json") {
    options_.target_dir = std::filesystem::absolute(options_.target_dir);
    export_roots_.push_back(options_.target_dir);
    if (options_.export_md) {
        export_roots_.push_back(derive_format_dir(options_.target_dir, "md"));
        md_exporter_.emplace(export_roots_.back(), options_.overwrite, options_.only_modified,
                             options_.markdown_flavor);
    }
    if (md_exporter_ && options_.wiki_links) md_exporter_->use_wiki_links();
    if (options_.export_html) {
        export_roots_.push_back(derive_format_dir(options_.target_dir, "html"));
        html_exporter_.emplace(export_roots_.back(), options_.overwrite, options_.only_modified);
    }
    attachment_exporter_.write_through(writes_);
    attachment_exporter_.create_with(access_);
    for (std::optional<NoteContentExporter>* exporter : {&md_exporter_, &html_exporter_}) {
        if (!*exporter) continue;
        (*exporter)->write_through(writes_);
        (*exporter)->index_on(pool_);
        (*exporter)->claim_names_in(claims_);
        (*exporter)->create_with(access_);
    }
    if (records_names()) {
        enex_ledger_.emplace(options_.target_dir, access_);
        attachment_exporter_.record_into(*enex_ledger_);
        if (md_exporter_)
            md_exporter_->record_into(md_ledger_.emplace(derive_format_dir(options_.target_dir, "md"), access_));
        if (html_exporter_)
            html_exporter_->record_into(
                html_ledger_.emplace(derive_format_dir(options_.target_dir, "html"), access_));
    }
}

NoteExporter::~NoteExporter() = default;

void NoteExporter::export_notebooks() {
    // Read before any note: a change made while the run reads notes lands
    // after this position, so the next run looks at it again.
    if (options_.only_modified) {
        journal_mark_ = storage::read_change_journal(storage_.db());
        if (journal_mark_) journal_.emplace(storage_.db());
    }
    // Counted once, for the totals, each notebook's part of the bar and the
    // notebooks the service never listed: a pass over the notes table costs
    // as much as an only-modified run after a few changes does otherwise.
    counts_ = storage_.notes().count_stored_notes();
    const std::int64_t total_active = counts_.active;
    const std::int64_t total_trash = counts_.trashed;
    // The options are the request's, logged by the caller.
    logger().info("Notes: {}", total_active);
    logger().info("Trashed notes: {}", total_trash);
    logger().debug("Export mode: {}", options_.single_notes ? "single notes" : "notebooks");

    if (total_active == 0 && total_trash == 0) throw DatabaseEmptyError();
    for (const std::filesystem::path& root : export_roots_) check_export_root_owner(root);
    // No other run writes here now: every temporary file is a killed run's.
    const ExportFolderLock lock(export_roots_);
    for (const std::filesystem::path& root : export_roots_) remove_stale_staged_files(root, std::chrono::minutes(0));

    place_notes();
    // One bar over the notes, the same in every format: a step is a note
    // whatever the sizes of the notebooks.
    const std::vector<Notebook> notebooks = total_active > 0 ? selected_notebooks(true) : std::vector<Notebook>{};
    const bool trash = total_trash > 0 && options_.export_trash;
    std::int64_t total = trash ? total_trash : 0;
    for (const Notebook& notebook : notebooks) total += notebook_notes_count(notebook);
    ProgressBar bar(total);
    progress_ = &bar;
    // Not left pointing at the bar when the run ends in an error.
    const struct Release {
        ProgressBar*& bar;
        ~Release() { bar = nullptr; }
    } release{progress_};
    const bool changes_only = export_changes_only(notebooks, trash);
    if (total_active > 0 && !changes_only) {
        logger().info("Exporting notebooks...");
        export_active(notebooks);
    }
    if (trash && !changes_only) {
        logger().info("Exporting trash...");
        const std::int64_t start = bar.position();
        export_trash();
        bar.advance(std::max<std::int64_t>(0, start + total_trash - bar.position()));
    }
    bar.finish();
    finish_writes();
    if (options_.overwrite) finish_mirror();
    // Only the notes' own files need their places and names: the index step,
    // the run's peak of memory, goes without them.
    if (md_exporter_) md_exporter_->forget_places();
    if (html_exporter_) html_exporter_->forget_places();
    claims_ = NameClaims();
    if (html_exporter_)
        if (const auto index_path = html_exporter_->write_html_index())
            logger().info("HTML index generated: {}", index_path->string());
    // The index's earlier files it did not write again (all of them when it
    // found no page).
    if (options_.overwrite && html_ledger_) html_ledger_->remove_stale();
    if (records_names()) {
        state_complete_ = state_complete(total);
        save_states();
        remove_unused_note_indexes();
    }
    // Said once, naming every folder where it happened.
    std::vector<std::string> numbered_in;
    if (numbered_beside_earlier_) numbered_in.push_back(options_.target_dir.string());
    for (const std::optional<NoteContentExporter>* exporter : {&md_exporter_, &html_exporter_})
        if (*exporter && (*exporter)->numbered_beside_earlier())
            numbered_in.push_back((*exporter)->output_root().string());
    if (!numbered_in.empty())
        logger().warning("Files of an earlier export are in {}: this run wrote numbered copies beside them; use "
                         "--overwrite to update them in place.",
                         fmt::join(numbered_in, ", "));
    log_summary();
}

std::vector<Notebook> NoteExporter::selected_notebooks(bool warn) {
    std::vector<Notebook> notebooks;
    for (Notebook& notebook : storage_.notebooks().iter_notebooks()) notebooks.push_back(std::move(notebook));
    // Of two names that differ only in letter case the first keeps its name:
    // in name order, not in the order the database happens to hold them, so
    // that the same notebooks always get the same names.
    std::sort(notebooks.begin(), notebooks.end(),
              [](const Notebook& a, const Notebook& b) { return std::tie(a.name, a.guid) < std::tie(b.name, b.guid); });
    // Notes whose notebook the service never listed would be in no file at all.
    if (!counts_.unlisted.empty()) notebooks.push_back(unknown_notebook());

    const auto& filter = options_.filter_notebooks;
    if (!filter.empty()) {
        std::erase_if(notebooks, [&](const Notebook& nb) {
            return std::find(filter.begin(), filter.end(), nb.name) == filter.end();
        });
        for (const std::string& name : filter)
            if (warn &&
                std::none_of(notebooks.begin(), notebooks.end(), [&](const Notebook& nb) { return nb.name == name; }))
                logger().warning("Notebook '{}' not found in database.", name);
    }
    return notebooks;
}

void NoteExporter::place_notes() {
    if (!md_exporter_ && !html_exporter_) return;
    const storage::NoteStorage notes = storage_.notes();
    for (const Notebook& notebook : selected_notebooks(false)) {
        if (notebook.__isset.guid) {
            place_notebook_notes(notes.note_names(notebook.guid), notebook.name, stack_of(notebook), false);
            continue;
        }
        std::vector<storage::NoteName> names;
        for (const storage::UnlistedNotebook& entry : counts_.unlisted)
            for (storage::NoteName& name : notes.note_names(entry.guid)) names.push_back(std::move(name));
        place_notebook_notes(names, notebook.name, std::nullopt, false);
    }
    if (options_.export_trash)
        place_notebook_notes(notes.trash_note_names(), std::string(kTrashName), std::nullopt, true);
}

void NoteExporter::place_notebook_notes(const std::vector<storage::NoteName>& names, const std::string& notebook_name,
                                        const std::optional<std::string>& stack, bool deleted) {
    // Tags are only in the blobs: with a tag filter, the notes it keeps are
    // known by reading them.
    std::optional<std::set<std::string>> kept_by_tags;
    if (!options_.filter_tags.empty() && !names.empty()) {
        kept_by_tags.emplace();
        const storage::NoteStorage notes = storage_.notes();
        for (const storage::NoteName& name : names)
            if (const auto row = notes.find_note_row(name.guid))
                if (const auto note = notes.decode_note_row(*row); note && passes_tag_filter(*note, options_.filter_tags))
                    kept_by_tags->insert(name.guid);
    }
    for (const storage::NoteName& name : names) {
        if (kept_by_tags && !kept_by_tags->contains(name.guid)) continue;
        if (md_exporter_) md_exporter_->place_note(name.guid, name.title, notebook_name, stack, deleted, false);
        if (html_exporter_) html_exporter_->place_note(name.guid, name.title, notebook_name, stack, deleted, true);
    }
}


std::int64_t NoteExporter::notebook_notes_count(const Notebook& notebook) const {
    if (!notebook.__isset.guid) {
        std::int64_t count = 0;
        for (const storage::UnlistedNotebook& entry : counts_.unlisted) count += entry.notes;
        return count;
    }
    const auto count = counts_.active_by_notebook.find(notebook.guid);
    return count == counts_.active_by_notebook.end() ? 0 : count->second;
}

void NoteExporter::export_active(const std::vector<Notebook>& notebooks) {
    for (const Notebook& notebook : notebooks) {
        logger().debug("Exporting notebook {}", log_format_notebook(notebook));
        const std::int64_t count = notebook_notes_count(notebook);
        const std::int64_t start = progress_->position();
        if (!notebook.__isset.guid)
            export_unlisted(notebook, counts_.unlisted);
        else if (count == 0)
            logger().debug("Notebook is empty, skip");
        else
            export_notes(notebook);
        // Notes the tag filter left out or that could not be read count too.
        progress_->advance(std::max<std::int64_t>(0, start + count - progress_->position()));
    }
}

void NoteExporter::export_unlisted(const Notebook& notebook, const std::vector<storage::UnlistedNotebook>& unlisted) {
    std::int64_t count = 0;
    std::vector<std::string> guids;
    for (const storage::UnlistedNotebook& entry : unlisted) {
        count += entry.notes;
        guids.push_back(entry.guid);
    }
    logger().warning("{} note(s) belong to a notebook that the service does not list; they are exported under the "
                     "notebook '{}'.",
                     count, notebook.name);
    export_notes(notebook, [this, guids] { return rows_of_notebooks(storage_.notes(), guids); });
}

void NoteExporter::export_notes(const Notebook& notebook) {
    const std::string guid = notebook.guid;
    if (options_.single_notes) {
        const JournalScope scope{{storage::notebook_change_item(guid)}, {}, {}, {}};
        export_notes(
            notebook,
            [this, guid, scope] { return storage_.notes().iter_note_rows(guid, single_note_blobs_wanted(scope)); },
            scope);
        return;
    }
    const JournalScope scope{
        {storage::notebook_notes_change_item(guid), storage::notebook_change_item(guid)},
        [this, guid] { return storage_.notes().note_guids(guid); },
        {storage::notebook_change_item(guid)},
        [this, guid](storage::BlobWanted wanted) { return storage_.notes().iter_note_rows(guid, std::move(wanted)); }};
    export_notes(
        notebook, [this, guid] { return storage_.notes().iter_note_rows(guid); }, scope);
}

void NoteExporter::export_notes(const Notebook& notebook, const RowsFactory& rows,
                                const std::optional<JournalScope>& scope) {
    const std::optional<std::string> stack = stack_of(notebook);
    std::vector<std::string> folders;
    if (stack) folders.push_back(*stack);
    if (options_.single_notes) {
        folders.push_back(notebook.name);
        export_single_notes(stream_factory(rows, notebook.name), notebook.name, stack, folders,
                            "notebook:" + stack.value_or("") + '\0' + notebook.name, scope);
    } else {
        export_notebook_file(rows, notebook.name, stack, folders,
                             claim_key(claimed_notebook_keys_, stack ? *stack + "/" + notebook.name : notebook.name),
                             scope);
    }
}

void NoteExporter::export_trash() {
    const std::string name(kTrashName);
    // The Markdown and HTML files of a deleted note say which notebook it was in.
    for (Notebook& notebook : storage_.notebooks().iter_notebooks()) {
        std::string guid = notebook.guid;
        trashed_from_.emplace(std::move(guid), std::move(notebook));
    }
    exporting_trash_ = true;
    if (options_.single_notes) {
        const JournalScope scope{{}, {}, {}, {}};
        const RowsFactory rows = [this, scope] {
            return storage_.notes().iter_note_rows_trash(single_note_blobs_wanted(scope));
        };
        export_single_notes(stream_factory(rows, name), name, std::nullopt, {name}, std::string(kTrashOwner), scope);
        return;
    }
    const RowsFactory rows = [this] { return storage_.notes().iter_note_rows_trash(); };
    const JournalScope scope{
        {storage::CHANGE_JOURNAL_TRASH_ITEM},
        [this] { return storage_.notes().trash_guids(); },
        {},
        [this](storage::BlobWanted wanted) { return storage_.notes().iter_note_rows_trash(std::move(wanted)); }};
    export_notebook_file(rows, name, std::nullopt, {}, claim_key(claimed_notebook_keys_, name), scope);
}

NoteExporter::StreamFactory NoteExporter::stream_factory(RowsFactory rows, const std::string& notebook_name) {
    return [this, rows = std::move(rows), notebook_name](bool format) { return open_stream(rows(), notebook_name, format); };
}

std::unique_ptr<NoteStream> NoteExporter::open_stream(storage::LazySequence<storage::StoredNoteRow> rows,
                                                      const std::string& notebook_name, bool format) {
    std::optional<NoteFormatter> formatter;
    if (format) formatter.emplace(options_.add_guid, options_.add_metadata);
    return std::make_unique<NoteStream>(storage_.notes(), std::move(rows), pool_, options_.filter_tags, formatter,
                                        notebook_name, [this](const std::string& guid) { return get_note_tasks(guid); },
                                        stop_);
}

void NoteExporter::export_single_notes(const StreamFactory& make_stream, const std::string& notebook_name,
                                       const std::optional<std::string>& stack, const std::vector<std::string>& folders,
                                       const std::string& folder_owner, const std::optional<JournalScope>& scope) {
    const auto stream = make_stream(true);
    // A note whose blob is as it was when its file was written needs no
    // decoding: its file stays.
    // Markdown or HTML files of another rendering need every note decoded.
    if (options_.only_modified && !outdated_exporters_on())
        stream->leave_undecoded([&](const storage::StoredNoteRow& row) {
            if (row.guid.empty()) return false;
            load_state();
            const std::optional<StateEntry> entry = look_up(single_notes_state_, row.guid);
            if (row.blob_left_out) {  // the journal vouches for the recorded source
                single_note_sources_[row.guid] = text_member(entry, "source").value_or("");
                return true;
            }
            std::string source = single_note_source(row, notebook_name, stack);
            const bool settled = written_in_this_rendering(entry) && text_member(entry, "source") == source;
            single_note_sources_[row.guid] = std::move(source);
            return settled;
        });
    while (auto prepared = stream->next()) {
        std::string key;
        if (prepared->undecoded) {
            const storage::StoredNoteRow row = std::move(*prepared->undecoded);
            key = claim_key(claimed_note_keys_, row.guid);
            // A note that links a note which moved, or whose other files are
            // gone, is read to write them again.
            if (key == row.guid && settled_file_kept(key, path_for_parent(folders, folder_owner), row.title) &&
                notes_to_write_again({row.guid}).empty()) {
                const std::string recorded = text_member(look_up(single_notes_state_, key), "path").value_or("");
                logger().debug("Skipping unchanged export file {}", recorded);
                ++skipped_unchanged_files_count;
                if (!row.blob_left_out) {
                    const std::vector<std::string> items =
                        scope ? single_note_items(row.guid, *scope) : std::vector<std::string>{};
                    stamp_journal_position(single_notes_state_[key], scope ? &items : nullptr);
                }
                single_note_sources_.erase(row.guid);
                kept(recorded);
                keep_other_files({row.guid});
                note_done();
                continue;
            }
            prepared = prepare_here(row, notebook_name);  // the file went missing: written anew
            if (!prepared) continue;
        } else {
            key = claim_key(claimed_note_keys_, note_key(prepared->note));
        }
        const Note& note = prepared->note;
        std::filesystem::path path;
        const std::filesystem::path folder = path_for_parent(folders, folder_owner);
        if (records_names())
            path = single_note_path(folder, note_title(note), key);
        else
            path = plain_file_path(folder, note_title(note) + std::string(kEnexSuffix), key);
        write_single_note_file(path, *prepared, notebook_name, stack, key, scope);
        note_done();
    }
}

ordered_json NoteExporter::source_settings(const std::string& notebook_name,
                                           const std::optional<std::string>& stack) const {
    // Tasks stay out, as they do of the signature: a task change alone does
    // not rewrite a file.
    return {{"rendering", ENEX_RENDERING},           {"notebook", notebook_name},
            {"stack", stack.value_or("")},           {"add_guid", options_.add_guid},
            {"add_metadata", options_.add_metadata}, {"filter_tags", options_.filter_tags}};
}

std::string NoteExporter::single_note_source(const storage::StoredNoteRow& row, const std::string& notebook_name,
                                             const std::optional<std::string>& stack) const {
    SourceDigest digest(source_settings(notebook_name, stack));
    digest.add_note(row.guid, row.raw_note);
    return digest.hex();
}

bool NoteExporter::settled_file_kept(const std::string& key, const std::filesystem::path& folder,
                                     const std::string& title) {
    // The note is the one the entry was written for, so its title and
    // signature are the recorded ones; the file itself may be gone, and a
    // twin of its title come or gone may have moved its name.
    const auto recorded = text_member(look_up(single_notes_state_, key), "path");
    if (!recorded) return false;
    const std::filesystem::path path(*recorded);
    std::error_code ignored;
    return path == single_note_path(folder, title, key) && !written_paths_.contains(path) &&
           std::filesystem::exists(path, ignored);
}

std::optional<PreparedNote> NoteExporter::prepare_here(const storage::StoredNoteRow& row,
                                                       const std::string& notebook_name) {
    std::optional<storage::StoredNoteRow> read;
    if (row.blob_left_out) {
        read = storage_.notes().find_note_row(row.guid);
        if (!read) return std::nullopt;
    }
    auto note = storage_.notes().decode_note_row(read ? *read : row);
    if (!note || !passes_tag_filter(*note, options_.filter_tags)) return std::nullopt;
    FormattedNote formatted =
        NoteFormatter(options_.add_guid, options_.add_metadata).format(*note, notebook_name, get_note_tasks(row.guid));
    return PreparedNote{std::move(*note), std::move(formatted.enex), std::nullopt, formatted.content_repaired, row.guid, {}, {}};
}

void NoteExporter::write_single_note_file(const std::filesystem::path& path, PreparedNote& prepared,
                                          const std::string& notebook_name, const std::optional<std::string>& stack,
                                          const std::string& key, const std::optional<JournalScope>& scope) {
    Note& note = prepared.note;
    const std::string signature =
        export_signature(note_signature_payload(note, notebook_name, options_.add_guid, options_.add_metadata));
    // Recorded only under the key that the next run looks for.
    const auto source = single_note_sources_.extract(key);
    const std::vector<std::string> items =
        scope && key == optional_guid(note) ? single_note_items(key, *scope) : std::vector<std::string>{};
    const std::vector<std::string>* journal_items = items.empty() ? nullptr : &items;
    if (options_.only_modified) {
        if (is_unchanged(single_notes_state_, key, "signature", signature, path)) {
            logger().debug("Skipping unchanged export file {}", path.string());
            ++skipped_unchanged_files_count;
            if (source) {
                single_notes_state_[key]["source"] = source.mapped();
                stamp_journal_position(single_notes_state_[key], journal_items);
            }
            kept(path);
            keep_other_files({optional_guid(note)});
            hand_to_outdated_exporters(std::move(note), notebook_name, stack);
            return;
        }
        remove_old_file(single_notes_state_, key, path);
    }
    logger().debug("Writing file {}", path.string());
    StagedFile file(path, access_);
    file.write(ENEX_HEAD);
    file.write(root_tag());
    logger().debug("Exporting note {}", log_format_note(note));
    file.write(prepared.enex);
    file.write(ENEX_TAIL);
    file.commit();
    written_paths_.insert(path);
    kept(path);
    ++exported_notes_count;
    if (prepared.content_repaired) count_repaired(note);
    const std::string title = note_title(note);
    hand_to_other_exporters(std::move(note), notebook_name, stack);
    ++exported_files_count;
    if (records_names()) {
        single_notes_state_[key] = {
            {"path", path.string()}, {"signature", signature}, {"title", title}, {"rendering", ENEX_RENDERING}};
        if (source) {
            single_notes_state_[key]["source"] = source.mapped();
            stamp_journal_position(single_notes_state_[key], journal_items);
        }
    }
}

void NoteExporter::export_notebook_file(const RowsFactory& rows, const std::string& notebook_name,
                                        const std::optional<std::string>& stack,
                                        const std::vector<std::string>& folders, const std::string& key,
                                        const std::optional<JournalScope>& scope) {
    const std::string file_name = notebook_name + std::string(kEnexSuffix);
    const std::filesystem::path folder = path_for_parent(folders, folders.empty() ? "" : stack_owner(folders.back()));
    const std::filesystem::path path = records_names()
                                           ? claim_path(folder / sanitize_fs_name(file_name), key, notebooks_state_)
                                           : plain_file_path(folder, file_name, key);

    // Blobs as stored last time give the same file: no note is decoded.
    std::string source;
    std::vector<std::string> guids;
    if (options_.only_modified && scope) {
        load_state();
        const ordered_json* entry = entry_of(notebooks_state_, key);
        const auto recorded = text_member(entry, "source");
        if (recorded && unchanged_by_journal(look_at(entry), scope->items) &&
            is_unchanged(notebooks_state_, key, "source", *recorded, path) && parts_present(key)) {
            logger().debug("Skipping unchanged export file {}", path.string());
            ++skipped_unchanged_files_count;
            kept(path);
            keep_parts(key);
            // The notes' guids are for the other exporters' files: an export
            // of ENEX files alone reads none of the notebook's rows.
            if (other_exporters_on()) {
                guids = scope->guids();
                keep_other_files(guids);
                hand_notebook_to_outdated_exporters(stream_factory(rows, notebook_name), notebook_name, stack,
                                                    guids);
            }
            note_done(static_cast<std::int64_t>(guids.size()));
            return;
        }
    }
    if (options_.only_modified && scope && splice_notebook_file(path, notebook_name, stack, key, *scope)) return;
    if (options_.only_modified) {
        source = notebook_source(rows, notebook_name, stack, guids);
        if (is_unchanged(notebooks_state_, key, "source", source, path) && parts_present(key)) {
            logger().debug("Skipping unchanged export file {}", path.string());
            ++skipped_unchanged_files_count;
            stamp_journal_position(notebooks_state_[key], scope ? &scope->items : nullptr);
            kept(path);
            keep_parts(key);
            keep_other_files(guids);
            hand_notebook_to_outdated_exporters(stream_factory(rows, notebook_name), notebook_name, stack, guids);
            note_done(static_cast<std::int64_t>(guids.size()));
            return;
        }
        guids.clear();
    }
    const StreamFactory make_stream = stream_factory(rows, notebook_name);

    // With only-modified the other exporters may only see the notes of a file
    // that is really rewritten, which is known at the end of the file; they
    // then get the notes in a second pass.
    const bool hand_over_later = options_.only_modified && other_exporters_on();
    // Importers that stop at a number of notes or a size get the notebook in
    // parts, "Inbox.enex", "Inbox (part 2).enex", ..., split between notes.
    std::deque<StagedFile> parts;
    std::vector<std::filesystem::path> part_paths;
    std::int64_t notes_in_part = 0;
    std::uint64_t part_bytes = 0;
    NotebookSignature signature_digest(notebook_name, stack.value_or(""), options_.add_guid, options_.add_metadata);
    std::int64_t notes_in_file = 0;
    std::vector<std::string> repaired_in_file;
    std::optional<NoteIndexWriter> index;
    if (indexes_notebook_files(scope)) index.emplace();
    const auto stream = make_stream(true);
    if (index) stream->take_digests();
    while (auto prepared = stream->next()) {
        const std::uint64_t size = prepared->enex.size();
        const bool full =
            !parts.empty() && notes_in_part > 0 &&
            ((options_.max_notes_per_file > 0 && notes_in_part >= options_.max_notes_per_file) ||
             (options_.max_file_size > 0 && part_bytes + size + ENEX_TAIL.size() > options_.max_file_size));
        if (parts.empty() || full) {
            if (full) parts.back().write(ENEX_TAIL);
            part_paths.push_back(parts.empty() ? path : part_path(path, parts.size() + 1, key));
            if (!options_.only_modified) logger().debug("Writing file {}", part_paths.back().string());
            parts.emplace_back(part_paths.back(), access_);
            const std::string head = std::string(ENEX_HEAD) + root_tag();
            parts.back().write(head);
            notes_in_part = 0;
            part_bytes = head.size();
        }
        logger().debug("Exporting note {}", log_format_note(prepared->note));
        parts.back().write(prepared->enex);
        std::string signature_entry = notebook_signature_entry_text(prepared->note);
        signature_digest.add_entry_text(signature_entry);
        if (index)  // a file of one part: the part's bytes so far are the element's offset
            index->add({prepared->row_guid, part_bytes, size, std::move(prepared->enex_digest),
                        std::move(prepared->blob_digest), std::move(signature_entry),
                        note_has_tasks(prepared->row_guid), prepared->content_repaired},
                       part_bytes);
        ++notes_in_part;
        part_bytes += size;
        ++notes_in_file;
        if (prepared->content_repaired) repaired_in_file.push_back(log_format_note(prepared->note));
        // Only an unchanged file hands them on (to keep their other files).
        if (options_.only_modified) guids.push_back(optional_guid(prepared->note));
        if (!hand_over_later) {
            hand_to_other_exporters(std::move(prepared->note), notebook_name, stack);
            note_done();
        }
    }
    if (parts.empty()) {
        ++skipped_empty_batches_count;
        return;
    }

    std::string signature = signature_digest.hex();
    // Other limits split the notes otherwise; files without limits keep
    // the signatures they had.
    if (const auto limits = split_limits()) signature = export_signature({{"file", signature}, {"limits", *limits}});
    if (options_.only_modified) {
        if (is_unchanged(notebooks_state_, key, "signature", signature, path) && parts_present(key)) {
            logger().debug("Skipping unchanged export file {}", path.string());
            ++skipped_unchanged_files_count;
            notebooks_state_[key]["source"] = source;
            stamp_journal_position(notebooks_state_[key], scope ? &scope->items : nullptr);
            // The file kept was made from other blobs than these.
            notebooks_state_[key].erase("notes");
            kept(path);
            keep_parts(key);
            keep_other_files(guids);
            hand_notebook_to_outdated_exporters(make_stream, notebook_name, stack, guids);
            return;  // the staged files are dropped
        }
        remove_old_file(notebooks_state_, key, path);
        for (const std::filesystem::path& part : part_paths) logger().debug("Writing file {}", part.string());
    }
    // Parts an earlier run wrote beyond the ones of this run.
    if (records_names()) remove_old_parts(key, part_paths);
    parts.back().write(ENEX_TAIL);
    for (StagedFile& part : parts) part.commit();
    for (const std::filesystem::path& part : part_paths) {
        written_paths_.insert(part);
        kept(part);
    }
    exported_notes_count += notes_in_file;
    exported_files_count += static_cast<std::int64_t>(parts.size());
    for (const std::string& description : repaired_in_file) count_repaired(description);

    if (hand_over_later) {
        const auto again = make_stream(false);
        while (auto prepared = again->next()) {
            hand_to_other_exporters(std::move(prepared->note), notebook_name, stack);
            note_done();
        }
    }
    // Recorded once the other exporters have all its notes: a state saved
    // before, by a run stopped then, must not mark the file as done.
    if (records_names()) {
        notebooks_state_[key] = {{"path", path.string()}, {"signature", signature}, {"rendering", ENEX_RENDERING}};
        if (part_paths.size() > 1) {
            ordered_json more = ordered_json::array();
            for (std::size_t i = 1; i < part_paths.size(); ++i) more.push_back(part_paths[i].string());
            notebooks_state_[key]["parts"] = std::move(more);
        }
        if (options_.only_modified) {
            notebooks_state_[key]["source"] = source;
            stamp_journal_position(notebooks_state_[key], scope ? &scope->items : nullptr);
        }
        if (index) record_note_index(key, *index, path);
    }
}

bool NoteExporter::indexes_notebook_files(const std::optional<JournalScope>& scope) const {
    // Files in parts and files whose notes the other exporters also get are
    // always written whole.
    return options_.only_modified && journal_mark_ && scope && scope->rows && !split_limits() &&
           !other_exporters_on();
}

bool NoteExporter::splice_notebook_file(const std::filesystem::path& path, const std::string& notebook_name,
                                        const std::optional<std::string>& stack, const std::string& key,
                                        const JournalScope& scope) {
    if (!indexes_notebook_files(scope)) return false;
    load_state();
    const ordered_json* entry = entry_of(notebooks_state_, key);
    const auto position = recorded_journal_position(look_at(entry), scope.items);
    if (!position || text_member(entry, "path") != path.string() || journal_->changed_since(scope.file_items, *position))
        return false;
    const std::optional<EnexNoteIndex> previous_index = recorded_note_index(entry);
    if (!previous_index) return false;
    PreviousFile previous(path, pool_);
    if (!previous.is_open()) return false;
    // The very file this export wrote, untouched since: its elements are
    // the recorded ones and go over as they are, in the kernel. Any other
    // file (touched, edited, copied back) has each element it gives checked.
    const std::optional<FileIdentity> identity = recorded_file_identity(entry);
    const bool trusted = identity && file_identity(previous.fd()) == identity;
    if (!trusted) logger().debug("Checking each note taken from {}: it is not untouched since this export wrote it", path.string());
    const std::vector<std::string> changed_list = journal_->notes_changed_since(*position);
    const std::unordered_set<std::string> changed(changed_list.begin(), changed_list.end());
    // The element of a note that did not change, made without tasks and
    // still without: the one the note would get again.
    const auto reusable = [&](const std::string& guid) -> const IndexedNote* {
        if (changed.contains(guid) || note_has_tasks(guid)) return nullptr;
        const IndexedNote* note = previous_index->find(guid);
        return note && !note->with_tasks ? note : nullptr;
    };
    // The rows come one by one: the row left out is the one just found
    // reusable, and the notes left undecoded come out in the rows' order.
    const IndexedNote* last_reusable = nullptr;
    std::deque<const IndexedNote*> undecoded;
    const auto stream = open_stream(scope.rows([&](const std::string& guid) {
                                        last_reusable = reusable(guid);
                                        return !last_reusable;
                                    }),
                                    notebook_name, true);
    stream->take_digests();
    // Every row counts, also one whose note does not decode or is filtered
    // out, as when the source is taken from the blobs alone.
    SourceDigest source_digest(source_settings(notebook_name, stack));
    std::int64_t rows_seen = 0;
    stream->leave_undecoded([&](const storage::StoredNoteRow& row) {
        ++rows_seen;
        if (row.blob_left_out) {
            const IndexedNote* note =
                last_reusable && last_reusable->guid == row.guid ? last_reusable : reusable(row.guid);
            if (note) source_digest.add_note_digest(row.guid, note->blob_digest);
            undecoded.push_back(note);
            return true;
        }
        source_digest.add_note(row.guid, row.raw_note);
        return false;
    });

    // Shared with the worker that puts it in place.
    std::shared_ptr<StagedFile> file;
    std::uint64_t file_bytes = 0;
    NoteIndexWriter index;
    NotebookSignature signature_digest(notebook_name, stack.value_or(""), options_.add_guid, options_.add_metadata);
    std::vector<std::string> guids;
    std::vector<std::string> repaired_in_file;
    std::size_t reused = 0;
    // Elements that follow each other in the previous file are copied as one.
    std::uint64_t run_offset = 0;
    std::uint64_t run_length = 0;
    const auto copy_run = [&] {
        const bool copied = run_length == 0 || file->copy_from(previous.fd(), run_offset, run_length) == run_length;
        run_length = 0;
        return copied;
    };
    // Checked on the workers; the file is committed only once all passed.
    ElementCheck check(pool_);
    const auto not_as_written = [&] {
        logger().info("The file {} is not as this export wrote it; it is written anew.", path.string());
        return false;
    };
    while (auto prepared = stream->next()) {
        if (!file) {
            file = std::make_shared<StagedFile>(path, access_);
            const std::string head = std::string(ENEX_HEAD) + root_tag();
            file->write(head);
            file_bytes = head.size();
        }
        if (prepared->undecoded) {
            const storage::StoredNoteRow& row = *prepared->undecoded;
            const IndexedNote* reusable_note = undecoded.front();
            undecoded.pop_front();
            if (!reusable_note) return false;
            const IndexedNote& note = *reusable_note;
            if (trusted) {
                if (run_length > 0 && run_offset + run_length == note.offset) {
                    run_length += note.length;
                } else {
                    if (!copy_run()) return not_as_written();
                    run_offset = note.offset;
                    run_length = note.length;
                }
            } else {
                // Only bytes that are still the element written for this
                // very blob go into the new file; anything else means the
                // file is not the one recorded (edited, cut short, replaced).
                const auto bytes = previous.read(note.offset, note.length);
                if (!bytes || !check.add(*bytes, note.element_digest)) return not_as_written();
                file->write(*bytes);
            }
            ++reused;
            if (note.content_repaired) {
                Note named;
                named.__set_guid(row.guid);
                named.__set_title(row.title);
                repaired_in_file.push_back(log_format_note(named));
            }
            signature_digest.add_entry_text(note.signature_entry);
            guids.push_back(note.guid);
            index.add(note, file_bytes);
            file_bytes += note.length;
            continue;
        }
        if (!copy_run()) return not_as_written();
        logger().debug("Exporting note {}", log_format_note(prepared->note));
        const IndexedNote note{prepared->row_guid,
                               0,
                               prepared->enex.size(),
                               std::move(prepared->enex_digest),
                               std::move(prepared->blob_digest),
                               notebook_signature_entry_text(prepared->note),
                               note_has_tasks(prepared->row_guid),
                               prepared->content_repaired};
        if (prepared->content_repaired) repaired_in_file.push_back(log_format_note(prepared->note));
        file->write(prepared->enex);
        signature_digest.add_entry_text(note.signature_entry);
        guids.push_back(note.guid);
        index.add(note, file_bytes);
        file_bytes += prepared->enex.size();
    }
    if (!file) {
        ++skipped_empty_batches_count;
        return true;
    }
    // Written to while its bytes were copied: the copy may hold either.
    if (!copy_run() || (trusted && file_identity(previous.fd()) != identity) || !check.all_match())
        return not_as_written();

    // The same ends as a file written whole: unchanged blobs keep the file
    // and its index; an unchanged signature keeps the file, made from other
    // blobs, without an index.
    const std::string source = source_digest.hex();
    const std::string signature = signature_digest.hex();
    const bool same_source = is_unchanged(notebooks_state_, key, "source", source, path) && parts_present(key);
    if (same_source || (is_unchanged(notebooks_state_, key, "signature", signature, path) && parts_present(key))) {
        logger().debug("Skipping unchanged export file {}", path.string());
        ++skipped_unchanged_files_count;
        if (!same_source) {
            notebooks_state_[key]["source"] = source;
            notebooks_state_[key].erase("notes");
        }
        stamp_journal_position(notebooks_state_[key], &scope.items);
        kept(path);
        keep_parts(key);
        keep_other_files(guids);
        note_done(same_source ? rows_seen : static_cast<std::int64_t>(guids.size()));
        return true;  // the staged file is dropped
    }
    remove_old_parts(key, {path});
    logger().debug("Writing file {} with {} of its {} notes as the previous file held them", path.string(),
                   reused, guids.size());
    file->write(ENEX_TAIL);
    // Put in place on a worker (the file system's part of replacing a large
    // file is much of the cost of this one) while the run goes on with the
    // next file. The state names the index once it is written, and no state
    // is saved before every write handed over is done (finish_writes).
    auto index_record = std::make_shared<ordered_json>();
    writes_.submit(path, index.text().size(),
                   [this, file, path, key, index_record, text = index.text()] {
                       file->commit();
                       *index_record = place_note_index(key, text, path);
                   });
    note_indexes_placed_.emplace_back(key, std::move(index_record));
    written_paths_.insert(path);
    kept(path);
    exported_notes_count += static_cast<std::int64_t>(guids.size());
    notes_taken_over_ += static_cast<std::int64_t>(reused);
    ++exported_files_count;
    for (const std::string& description : repaired_in_file) count_repaired(description);
    notebooks_state_[key] = {{"path", path.string()}, {"signature", signature}, {"rendering", ENEX_RENDERING}};
    notebooks_state_[key]["source"] = source;
    stamp_journal_position(notebooks_state_[key], &scope.items);
    note_done(static_cast<std::int64_t>(guids.size()));
    return true;
}

std::optional<EnexNoteIndex> NoteExporter::recorded_note_index(const ordered_json* entry) const {
    if (!entry) return std::nullopt;
    const auto notes = entry->find("notes");
    if (notes == entry->end() || !notes->is_object()) return std::nullopt;
    const auto name = text_member(&*notes, "file");
    const auto digest = text_member(&*notes, "digest");
    if (!name || !digest || !is_note_index_file_name(*name)) return std::nullopt;
    const std::optional<std::string> text = read_file_text(options_.target_dir / *name);
    // An index changed since the state named it belongs to a later file
    // (a run stopped between the two) or to no file at all.
    if (!text || note_index_digest(*text) != *digest) return std::nullopt;
    return EnexNoteIndex::parse(*text);
}

void NoteExporter::record_note_index(const std::string& key, const NoteIndexWriter& index,
                                     const std::filesystem::path& file) {
    notebooks_state_[key]["notes"] = place_note_index(key, index.text(), file);
}

ordered_json NoteExporter::place_note_index(const std::string& key, const std::string& text,
                                            const std::filesystem::path& file) const {
    const std::string name = note_index_file_name(key);
    StagedFile staged(options_.target_dir / name, access_);
    staged.write(text);
    staged.commit();
    ordered_json notes = {{"file", name}, {"digest", note_index_digest(text)}};
    // Taken after the index is written, by which time the file system's
    // clock has mostly moved on past the file's times.
    if (const auto identity = settled_file_identity(file)) notes["identity"] = identity->text();
    return notes;
}

void NoteExporter::finish_writes() {
    writes_.finish();
    for (auto& [key, record] : note_indexes_placed_) notebooks_state_[key]["notes"] = std::move(*record);
    note_indexes_placed_.clear();
}

std::optional<FileIdentity> NoteExporter::recorded_file_identity(const ordered_json* entry) const {
    if (!entry) return std::nullopt;
    const auto notes = entry->find("notes");
    if (notes == entry->end() || !notes->is_object()) return std::nullopt;
    const auto text = text_member(&*notes, "identity");
    return text ? FileIdentity::parse(*text) : std::nullopt;
}

void NoteExporter::remove_unused_note_indexes() const {
    std::set<std::string> named;
    for (const auto& [key, entry] : notebooks_state_.in_order())
        if (entry->is_object())
            if (const auto notes = entry->find("notes"); notes != entry->end() && notes->is_object())
                if (const auto name = text_member(&*notes, "file")) named.insert(*name);
    std::error_code error;
    std::vector<std::filesystem::path> unused;
    for (std::filesystem::directory_iterator it(options_.target_dir, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (is_note_index_file_name(name) && !named.contains(name) && it->is_regular_file(error))
            unused.push_back(it->path());
    }
    for (const std::filesystem::path& path : unused) std::filesystem::remove(path, error);
}

std::optional<ordered_json> NoteExporter::split_limits() const {
    if (options_.max_notes_per_file <= 0 && options_.max_file_size == 0) return std::nullopt;
    return ordered_json{{"max_notes_per_file", options_.max_notes_per_file},
                        {"max_file_size", options_.max_file_size}};
}

std::filesystem::path NoteExporter::part_path(const std::filesystem::path& first, std::size_t number,
                                              const std::string& key) {
    const NameParts parts = split_name(first.filename().string());
    const std::string name = sanitize_fs_name_keeping_tail(parts.stem, fmt::format(" (part {}){}", number, parts.suffix));
    // Claimed as every other name, so that a notebook named "Inbox (part 2)"
    // keeps a file of its own.
    const std::string owner = fmt::format("{}#part{}", key, number);
    return records_names() ? claim_path(first.parent_path() / name, owner, notebooks_state_)
                           : plain_file_path(first.parent_path(), name, owner);
}

std::vector<std::filesystem::path> NoteExporter::recorded_parts(const std::string& key) const {
    std::vector<std::filesystem::path> paths;
    const ordered_json* entry = entry_of(notebooks_state_, key);
    if (!entry) return paths;
    const auto parts = entry->find("parts");
    if (parts == entry->end() || !parts->is_array()) return paths;
    for (const auto& part : *parts)
        if (part.is_string()) paths.emplace_back(part.get<std::string>());
    return paths;
}

bool NoteExporter::parts_present(const std::string& key) const {
    // A file split differently (other limits) has another signature; here
    // only a part that went missing makes the file be written again.
    std::error_code ignored;
    for (const std::filesystem::path& part : recorded_parts(key))
        if (!std::filesystem::exists(part, ignored)) return false;
    return true;
}

void NoteExporter::keep_parts(const std::string& key) {
    for (const std::filesystem::path& part : recorded_parts(key)) kept(part);
}

void NoteExporter::remove_old_parts(const std::string& key, const std::vector<std::filesystem::path>& now) {
    for (const std::filesystem::path& old : recorded_parts(key)) {
        if (std::find(now.begin(), now.end(), old) != now.end() || written_paths_.contains(old)) continue;
        if (enex_ledger_ && enex_ledger_->kept(old)) continue;
        if (!remove_recorded_file(options_.target_dir, old))
            logger().debug("Failed to delete stale export file {}", old.string());
    }
}

std::string NoteExporter::notebook_source(const RowsFactory& rows, const std::string& notebook_name,
                                          const std::optional<std::string>& stack, std::vector<std::string>& guids) {
    ordered_json settings = source_settings(notebook_name, stack);
    if (const auto limits = split_limits()) settings["limits"] = *limits;
    BackgroundDigest digest(pool_, std::move(settings));
    for (storage::StoredNoteRow& row : rows()) {
        guids.push_back(row.guid);
        digest.add_note(std::move(row.guid), std::move(row.raw_note));
    }
    return digest.hex();
}

bool NoteExporter::note_has_tasks(const std::string& guid) {
    if (!notes_with_tasks_) notes_with_tasks_ = storage_.tasks().note_guids_with_tasks();
    return notes_with_tasks_->contains(guid);
}

std::vector<Task> NoteExporter::get_note_tasks(const std::string& note_guid) {
    if (!note_has_tasks(note_guid)) return {};
    std::vector<Task> tasks;
    for (Task& task : storage_.tasks().iter_tasks(note_guid)) tasks.push_back(std::move(task));
    // Tasks without a sort weight go first, as an empty weight would.
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
        return a.sortWeight.value_or("") < b.sortWeight.value_or("");
    });
    const storage::RemindersStorage reminders = storage_.reminders();
    for (Task& task : tasks) {
        task.reminders.clear();
        for (Reminder& reminder : reminders.iter_reminders(task.taskId)) task.reminders.push_back(std::move(reminder));
    }
    return tasks;
}

bool NoteExporter::records_names() const {
    // A run that replaces files reuses the names the previous run gave, so
    // that repeated runs leave the same files instead of new numbered ones.
    return options_.overwrite || options_.only_modified;
}

bool NoteExporter::other_exporters_on() const {
    return options_.separate_attachments || md_exporter_ || html_exporter_;
}

void NoteExporter::hand_notebook_to_outdated_exporters(const StreamFactory& make_stream,
                                                       const std::string& notebook_name,
                                                       const std::optional<std::string>& stack,
                                                       const std::vector<std::string>& guids) {
    const bool every = outdated_exporters_on();
    const std::set<std::string> moved = every ? std::set<std::string>() : notes_to_write_again(guids);
    if (!every && moved.empty()) return;
    const auto again = make_stream(false);
    while (auto prepared = again->next())
        if (every || moved.contains(optional_guid(prepared->note)))
            hand_to_outdated_exporters(std::move(prepared->note), notebook_name, stack);
}

bool NoteExporter::outdated_exporters_on() {
    const StatelessExporters& stateless = stateless_exporters();
    return (md_exporter_ && md_exporter_->needs_every_note(false)) ||
           (html_exporter_ && html_exporter_->needs_every_note(true)) || stateless.md || stateless.html ||
           stateless.attachments;
}

const NoteExporter::StatelessExporters& NoteExporter::stateless_exporters() {
    if (!stateless_) {
        stateless_.emplace();
        load_state();
        // Decided by the states as read: without ENEX files to keep, every
        // note is handed over anyway.
        if (options_.only_modified && (!single_notes_state_.empty() || !notebooks_state_.empty()))
            *stateless_ = {md_exporter_ && !md_exporter_->has_state(), html_exporter_ && !html_exporter_->has_state(),
                           options_.separate_attachments && !attachment_exporter_.has_state()};
    }
    return *stateless_;
}

void NoteExporter::hand_to_outdated_exporters(Note&& note, const std::string& notebook_name,
                                              const std::optional<std::string>& stack) {
    const std::string guid = optional_guid(note);
    const StatelessExporters& stateless = stateless_exporters();
    const bool md = md_exporter_ &&
                    (md_exporter_->needs_every_note(false) || stateless.md || md_exporter_->needs_rewrite(guid));
    const bool html = html_exporter_ &&
                      (html_exporter_->needs_every_note(true) || stateless.html || html_exporter_->needs_rewrite(guid));
    const bool attachments =
        options_.separate_attachments && (stateless.attachments || attachment_exporter_.folder_gone(guid));
    if (!md && !html && !attachments) return;
    HandedNote handed = hand_over(std::move(note));
    if (attachments) attachment_exporter_.export_note(handed.note, notebook_name, stack);
    bool written = false;
    if (md) written |= md_exporter_->export_note(handed, notebook_name, stack, false, true);
    if (html) written |= html_exporter_->export_note(handed, notebook_name, stack, true, false);
    if (written) count_links(handed);
}

void NoteExporter::count_links(const HandedNote& handed) {
    if (!handed.links) return;
    for (const markup::NoteLink& link : *handed.links) {
        const bool placed =
            (md_exporter_ && md_exporter_->has_place(link.guid)) || (html_exporter_ && html_exporter_->has_place(link.guid));
        if (placed) {
            ++links_rewritten_;
        } else {
            ++links_outside_;
            logger().debug("Link to a note outside this export stays as it is: {} in {}", link.url,
                           log_format_note(*handed.note));
        }
    }
}

std::set<std::string> NoteExporter::notes_to_write_again(const std::vector<std::string>& guids) {
    std::set<std::string> again;
    for (const std::string& guid : guids)
        if ((md_exporter_ && md_exporter_->needs_rewrite(guid)) || (html_exporter_ && html_exporter_->needs_rewrite(guid)) ||
            (options_.separate_attachments && attachment_exporter_.folder_gone(guid)))
            again.insert(guid);
    return again;
}

void NoteExporter::hand_to_other_exporters(Note&& note, const std::string& notebook_name,
                                           const std::optional<std::string>& stack) {
    if (!other_exporters_on()) return;
    HandedNote handed = hand_over(std::move(note));
    if (options_.separate_attachments) attachment_exporter_.export_note(handed.note, notebook_name, stack);
    bool written = false;
    if (md_exporter_) written |= md_exporter_->export_note(handed, notebook_name, stack, false, true);
    if (html_exporter_) written |= html_exporter_->export_note(handed, notebook_name, stack, true, false);
    if (written) count_links(handed);
}

HandedNote NoteExporter::hand_over(Note&& note) {
    // The files are written by workers, which keep the note until they are done.
    HandedNote handed{std::make_shared<const Note>(std::move(note)), nullptr, {}, std::nullopt, std::nullopt, {}};
    // Markdown files and pages show the tasks; attachment folders do not.
    if ((md_exporter_ || html_exporter_) && handed.note->__isset.guid) handed.tasks = get_note_tasks(handed.note->guid);
    if (exporting_trash_) {
        const auto from = trashed_from_.find(handed.note->notebookGuid);
        if (from != trashed_from_.end())
            handed.deleted = HandedNote::DeletedFrom{from->second.name, stack_of(from->second)};
        else
            handed.deleted = HandedNote::DeletedFrom{std::string(storage::UNKNOWN_NOTEBOOK_NAME), std::nullopt};
    }
    return handed;
}

std::string NoteExporter::root_tag() const {
    if (options_.no_export_date) return enex_root_tag(std::nullopt);
    return enex_root_tag(std::chrono::system_clock::now());
}

std::filesystem::path NoteExporter::plain_file_path(const std::filesystem::path& folder, const std::string& name,
                                                    const std::string& owner) {
    const std::filesystem::path path = safe_paths_.file_in(folder, name, owner);
    // A number because a file of that name was there before this run (not a
    // twin of this run): an earlier export's.
    const std::filesystem::path preferred = folder / sanitize_fs_name(name);
    if (path != preferred && !claims_.claimed_by_other(preferred, owner)) numbered_beside_earlier_ = true;
    return path;
}

std::filesystem::path NoteExporter::path_for_parent(const std::vector<std::string>& folders, const std::string& owner) {
    if (folders.empty()) {
        ensure_folder(options_.target_dir, access_);
        return options_.target_dir;
    }
    return safe_paths_.folder(folders, owner);
}

std::filesystem::path NoteExporter::single_note_path(const std::filesystem::path& folder, const std::string& title,
                                                     const std::string& key) {
    load_state();
    // The suffix is part of the cleaned name so that trimming keeps it and
    // the name stays within the file system's limit.
    return claim_path(folder / sanitize_fs_name(title + std::string(kEnexSuffix)), key, single_notes_state_);
}

std::filesystem::path NoteExporter::claim_path(const std::filesystem::path& preferred, const std::string& owner_key,
                                               const StateMap& map) {
    load_state();
    // Names are given in the order the notes come, the same in every run over
    // the same notes: a run that replaces files gives each the name a clean
    // export would, whatever an earlier run recorded.
    std::filesystem::path chosen = claims_.claim(preferred, owner_key);
    std::error_code ignored;
    const auto owner_path = text_member(look_up(map, owner_key), "path");
    // A file an earlier run wrote is Larkbox's own to replace (a run killed
    // before it saved its state wrote it); one the user put there is left
    // alone unless the run overwrites.
    const auto earlier_export = [&] {
        return enex_ledger_ && enex_ledger_->written_earlier(chosen) && !enex_ledger_->kept(chosen);
    };
    // The file system last: the name is most often the owner's own.
    if (owner_path != chosen.string() && !options_.overwrite && !earlier_export() &&
        std::filesystem::exists(chosen, ignored)) {
        const NameParts parts = split_name(preferred.filename().string());
        // Owner keys may hold "/" or other characters a name cannot: cleaned.
        chosen = claims_.claim(
            preferred.parent_path() /
                sanitize_fs_name_keeping_tail(parts.stem, "_" + first_characters(owner_key, 8) + parts.suffix),
            owner_key);
    }
    return chosen;
}

bool NoteExporter::is_unchanged(const StateMap& map, const std::string& key, const char* member,
                                const std::string& value, const std::filesystem::path& path) const {
    const std::optional<StateEntry> entry = look_up(map, key);
    std::error_code ignored;
    return written_in_this_rendering(entry) && text_member(entry, member) == value &&
           text_member(entry, "path") == path.string() && std::filesystem::exists(path, ignored);
}

void NoteExporter::remove_old_file(const StateMap& map, const std::string& key,
                                   const std::filesystem::path& path) const {
    const auto recorded = text_member(look_up(map, key), "path");
    if (!recorded || *recorded == path.string()) return;
    const std::filesystem::path old(*recorded);
    // A file this run wrote or kept (another note took the name) stays.
    if (written_paths_.contains(old) || (enex_ledger_ && enex_ledger_->kept(old))) return;
    if (!remove_recorded_file(options_.target_dir, old))
        logger().debug("Failed to delete stale export file {}", old.string());
}

void NoteExporter::load_state() {
    if (state_loaded_) return;
    state_loaded_ = true;
    std::optional<std::string> text = read_file_text(state_path_);
    if (!text) return;
    saved_state_text_ = std::make_shared<const std::string>(std::move(*text));
    // Kept as text: most entries of a run over many notes are only looked
    // at, a few members each, and written back as they were.
    StateFileContent content =
        parse_state_text(saved_state_text_, {"single_notes", "notebooks"}, StateEntries::as_text);
    const ordered_json& state = content.members;
    const auto version = state.find("version");
    if (version == state.end() || !version->is_number_integer() || version->get<std::int64_t>() != ENEX_STATE_VERSION)
        return;
    single_notes_state_ = content.take_map("single_notes");
    notebooks_state_ = content.take_map("notebooks");
    // The file holds what was read: nothing to save until an entry changes.
    saved_revision_ = single_notes_state_.revision() + notebooks_state_.revision();
    const auto journal = state.find("journal");
    journal_positions_valid_ = journal_mark_ && journal != state.end() && journal->is_object() &&
                               text_member(&*journal, "token") == journal_mark_->token &&
                               text_member(&*journal, "settings") == journal_settings();
    if (journal_positions_valid_) complete_at_ = look_at(&*journal)->integer("complete_at");
    // Positions of another journal (made anew, or the settings changed)
    // must not outlive this run.
    if (!journal_positions_valid_)
        for (StateMap* map : {&single_notes_state_, &notebooks_state_})
            map->for_each([](const std::string&, ordered_json& entry) {
                if (entry.is_object()) entry.erase("journal");
            });
    // Files of runs before the list of written files was kept. A complete
    // state was last saved by a run that also listed every file it names,
    // so where that list was read they are in it already.
    if (enex_ledger_ && !(complete_at_ && enex_ledger_->listed()))
        for (const StateMap* map : {&single_notes_state_, &notebooks_state_})
            map->for_each_entry([this](const std::string&, const StateEntry& entry) {
                if (const auto path = entry.text("path")) enex_ledger_->add_earlier(*path);
            });
}

bool NoteExporter::journal_usable() { return options_.only_modified && journal_ && !outdated_exporters_on(); }

bool NoteExporter::unchanged_by_journal(const std::optional<StateEntry>& entry, const std::vector<std::string>& items) {
    const auto position = recorded_journal_position(entry, items);
    return position && !journal_->changed_since(items, *position);
}

std::optional<std::int64_t> NoteExporter::recorded_journal_position(const std::optional<StateEntry>& entry,
                                                                    const std::vector<std::string>& items) {
    if (!journal_usable()) return std::nullopt;
    load_state();
    if (!journal_positions_valid_ || !written_in_this_rendering(entry) || !entry->text("source")) return std::nullopt;
    // An entry another notebook's file had under the same name (one renamed
    // to it, one deleted) holds for that notebook's items, not these.
    const std::optional<StateEntry> journal = entry->object("journal");
    if (!journal || !journal->holds_texts("items", items)) return std::nullopt;
    return journal->integer("position");
}

void NoteExporter::stamp_journal_position(ordered_json& entry, const std::vector<std::string>* items) const {
    if (journal_mark_ && items)
        entry["journal"] = {{"position", journal_mark_->position}, {"items", *items}};
    else
        entry.erase("journal");
}

std::vector<std::string> NoteExporter::single_note_items(const std::string& guid, const JournalScope& scope) {
    std::vector<std::string> items{storage::note_change_item(guid)};
    items.insert(items.end(), scope.items.begin(), scope.items.end());
    return items;
}

storage::BlobWanted NoteExporter::single_note_blobs_wanted(const JournalScope& scope) {
    if (!journal_usable()) return {};
    return [this, scope](const std::string& guid) {
        if (guid.empty()) return true;
        load_state();  // before the entry is looked up, for the run's first note too
        return !unchanged_by_journal(look_up(single_notes_state_, guid), single_note_items(guid, scope));
    };
}

std::string NoteExporter::journal_settings() const {
    // What besides the notes and their notebook shapes every file.
    ordered_json settings = source_settings("", std::nullopt);
    if (const auto limits = split_limits()) settings["limits"] = *limits;
    SourceDigest digest(std::move(settings));
    return digest.hex();
}

void NoteExporter::kept(const std::filesystem::path& path) {
    if (enex_ledger_ && !path.empty()) enex_ledger_->keep(path);
}

void NoteExporter::keep_other_files(const std::vector<std::string>& guids) {
    const bool md = md_exporter_ && !md_exporter_->needs_every_note(false);
    const bool html = html_exporter_ && !html_exporter_->needs_every_note(true);
    for (const std::string& guid : guids) {
        if (options_.separate_attachments) attachment_exporter_.keep_note(guid);
        if (md) md_exporter_->keep_note(guid);
        if (html) html_exporter_->keep_note(guid);
    }
}

void NoteExporter::note_done(std::int64_t count) {
    if (progress_) progress_->advance(count);
    if (!records_names()) return;
    // What a run stopped now would do again is writing the files it wrote
    // since the last save: a note left as it was costs little to look at
    // again. Saved after every quarter of the notes written so far at the
    // least, so that the saves together cost about as much as one save of
    // the whole state per few notes written; and at least once a minute.
    const std::int64_t written = notes_written();
    const bool many = written - written_at_save_ >= std::max<std::int64_t>(STATE_SAVE_MIN_NOTES, written / 4);
    const bool late = std::chrono::steady_clock::now() - last_save_ >= STATE_SAVE_INTERVAL;
    if (many || late) save_states();
}

std::int64_t NoteExporter::notes_written() const {
    // Notes a file took over from its previous file cost little to take
    // over again.
    std::int64_t written = exported_notes_count - notes_taken_over_ + attachment_exporter_.stats.notes_with_attachments -
                           attachment_exporter_.stats.notes_skipped_existing;
    for (const std::optional<NoteContentExporter>* exporter : {&md_exporter_, &html_exporter_})
        if (*exporter) written += (*exporter)->stats.notes_written;
    return written;
}

void NoteExporter::save_states() {
    // The states may only name files that are on disk.
    finish_writes();
    if (md_exporter_) md_exporter_->save_state();
    if (html_exporter_) html_exporter_->save_state();
    if (options_.separate_attachments) attachment_exporter_.save_state();
    save_state();
    for (std::optional<ExportLedger>* ledger : {&enex_ledger_, &md_ledger_, &html_ledger_})
        if (*ledger) (*ledger)->save();
    written_at_save_ = notes_written();
    last_save_ = std::chrono::steady_clock::now();
}

bool NoteExporter::state_complete(std::int64_t notes_total) const {
    // Every note of the run under its own guid (none unreadable, none left
    // out by a filter, none without a guid), with the journal behind each.
    if (!options_.single_notes || !journal_mark_ || !journal_ || !options_.filter_tags.empty() ||
        !counts_.unlisted.empty() || static_cast<std::int64_t>(claimed_note_keys_.size()) != notes_total)
        return false;
    return std::none_of(claimed_note_keys_.begin(), claimed_note_keys_.end(), [](const std::string& key) {
        return key.empty() || key.starts_with("path:") || key.find('#') != std::string::npos;
    });
}

NoteExporter::SingleNotePlace NoteExporter::single_note_place(const std::vector<Notebook>& notebooks, int place) const {
    if (place < 0) {
        const std::string name(kTrashName);
        return {name, std::nullopt, {name}, std::string(kTrashOwner), JournalScope{{}, {}, {}, {}}};
    }
    const Notebook& notebook = notebooks[static_cast<std::size_t>(place)];
    const std::optional<std::string> stack = stack_of(notebook);
    std::vector<std::string> folders;
    if (stack) folders.push_back(*stack);
    folders.push_back(notebook.name);
    return {notebook.name, stack, folders, "notebook:" + stack.value_or("") + '\0' + notebook.name,
            JournalScope{{storage::notebook_change_item(notebook.guid)}, {}, {}, {}}};
}

bool NoteExporter::export_changes_only(const std::vector<Notebook>& notebooks, bool trash) {
    if (!options_.only_modified || !options_.single_notes || !journal_usable() || other_exporters_on() ||
        !options_.filter_tags.empty() || !counts_.unlisted.empty())
        return false;
    load_state();
    if (!complete_at_) return false;
    const std::int64_t since = *complete_at_;
    // A notebook renamed or moved to another stack moves its files.
    std::vector<std::string> notebook_items;
    for (const Notebook& notebook : notebooks) {
        if (!notebook.__isset.guid) return false;
        notebook_items.push_back(storage::notebook_change_item(notebook.guid));
    }
    if (journal_->changed_since(notebook_items, since)) return false;

    // The notes of the export now, from the notes table alone: the notebook
    // each is in (its index), or the trash (-1).
    const storage::NoteStorage notes = storage_.notes();
    std::unordered_map<std::string, int> listed;
    for (std::size_t i = 0; i < notebooks.size(); ++i)
        for (std::string& guid : notes.note_guids(notebooks[i].guid))
            if (!listed.emplace(std::move(guid), static_cast<int>(i)).second) return false;
    if (trash)
        for (std::string& guid : notes.trash_guids())
            if (!listed.emplace(std::move(guid), -1).second) return false;
    // Entries of notes no longer exported: a run that replaces files removes theirs.
    if (options_.overwrite && listed.size() != single_notes_state_.size()) return false;

    // Each changed note is read and made ready before anything is written:
    // any doubt, and the run goes through every note instead, as if this
    // had not been tried.
    struct Change {
        std::string guid;
        std::string source;
        PreparedNote prepared;
    };
    std::vector<Change> changes;
    std::unordered_set<std::string> changed;
    const std::filesystem::path base = std::filesystem::absolute(options_.target_dir);
    for (std::string& guid : journal_->notes_changed_since(since)) {
        const std::optional<StateEntry> entry = look_up(single_notes_state_, guid);
        const auto it = listed.find(guid);
        if (it == listed.end()) {
            if (entry) return false;  // it left the export
            continue;                 // never in it
        }
        // Only so many are made ready here, on this thread, and held.
        if (changes.size() >= kChangesOnlyLimit) return false;
        const std::optional<storage::StoredNoteRow> row = notes.find_note_row(guid);
        if (!row || !entry || !written_in_this_rendering(entry)) return false;
        // Unreadable: the full pass reports it.
        std::optional<Note> note = storage::decode_note_blob(storage::as_bytes(row->raw_note));
        if (!note || note_title(*note) != entry->text("title")) return false;
        // Its file keeps its name, the one a clean export gives it: its
        // title and folder are as they were, and no other note's name there
        // folds alike (that one would have numbered its name).
        const SingleNotePlace place = single_note_place(notebooks, it->second);
        std::filesystem::path path = base;
        for (const std::string& folder : place.folders) path /= sanitize_fs_name(folder);
        path /= sanitize_fs_name(note_title(*note) + std::string(kEnexSuffix));
        if (entry->text("path") != path.string()) return false;
        FormattedNote formatted = NoteFormatter(options_.add_guid, options_.add_metadata)
                                      .format(*note, place.notebook_name, get_note_tasks(guid));
        std::string source = single_note_source(*row, place.notebook_name, place.stack);
        changed.insert(guid);
        changes.push_back({std::move(guid), std::move(source),
                           PreparedNote{std::move(*note), std::move(formatted.enex), std::nullopt,
                                        formatted.content_repaired, row->guid, {}, {}}});
    }
    // Every other note's file is still there (a file that went is written
    // again by the full pass) and belongs to the export as it is. Each
    // folder is listed once rather than each file looked up.
    FolderListings listings;
    std::vector<std::string> kept_paths;
    kept_paths.reserve(listed.size());
    for (const auto& [guid, place] : listed) {
        if (changed.contains(guid)) continue;
        const std::optional<StateEntry> entry = look_up(single_notes_state_, guid);
        std::optional<std::string> path = entry ? entry->text("path") : std::nullopt;
        if (!path || !listings.holds(*path)) return false;
        kept_paths.push_back(std::move(*path));
    }

    logger().debug("Only the {} note(s) changed since the last complete run are read", changes.size());
    for (const auto& [guid, place] : listed) claimed_note_keys_.insert(guid);
    for (const std::string& path : kept_paths) kept(path);
    skipped_unchanged_files_count += static_cast<std::int64_t>(kept_paths.size());
    note_done(static_cast<std::int64_t>(kept_paths.size()));
    for (Change& change : changes) {
        const SingleNotePlace place = single_note_place(notebooks, listed.at(change.guid));
        const std::filesystem::path path =
            single_note_path(path_for_parent(place.folders, place.owner), note_title(change.prepared.note), change.guid);
        single_note_sources_[change.guid] = std::move(change.source);
        write_single_note_file(path, change.prepared, place.notebook_name, place.stack, change.guid, place.scope);
        note_done();
    }
    return true;
}

void NoteExporter::finish_mirror() {
    // Entries of notes and notebooks that no longer export go with their files.
    load_state();
    for (auto [map, claimed] : {std::pair{&single_notes_state_, &claimed_note_keys_},
                                std::pair{&notebooks_state_, &claimed_notebook_keys_}})
        map->keep_keys([claimed](const std::string& key) { return claimed->contains(key); });
    if (md_exporter_) md_exporter_->forget_unseen();
    if (html_exporter_) {
        html_exporter_->forget_unseen();
        html_exporter_->keep_manifest();
    }
    if (options_.separate_attachments) attachment_exporter_.forget_unseen();
    std::size_t removed = 0;
    for (std::optional<ExportLedger>* ledger : {&enex_ledger_, &md_ledger_, &html_ledger_})
        if (*ledger) removed += (*ledger)->remove_stale();
    if (removed > 0) logger().info("Removed {} file(s) of earlier exports that no longer belong to any note.", removed);
}

void NoteExporter::save_state() {
    load_state();
    // Saved along the way, but only when it moved: each save costs as much
    // as the state is large.
    const std::uint64_t revision = single_notes_state_.revision() + notebooks_state_.revision();
    // A state that becomes complete is saved once to say so, though no
    // entry changed; later runs keep the earlier position, which still holds.
    const bool newly_complete = state_complete_ && !complete_at_;
    if (saved_revision_ == revision && !newly_complete) return;
    ensure_folder(options_.target_dir, access_);
    JsonTextWriter writer({.ensure_ascii = false, .sort_keys = false, .indent = 2});
    if (saved_state_text_) writer.reserve(saved_state_text_->size() + saved_state_text_->size() / 8);
    writer.begin_object();
    writer.key("version");
    writer.value(ENEX_STATE_VERSION);
    writer.key("single_notes");
    single_notes_state_.write(writer);
    writer.key("notebooks");
    notebooks_state_.write(writer);
    if (journal_mark_) {
        ordered_json journal = {{"token", journal_mark_->token}, {"settings", journal_settings()}};
        if (state_complete_) journal["complete_at"] = journal_mark_->position;
        writer.key("journal");
        writer.value(journal);
    }
    writer.end_object();
    std::string text = writer.take();
    // A run that changed nothing leaves the folder exactly as it was.
    if (!saved_state_text_ || text != *saved_state_text_) {
        StagedFile file(state_path_, access_);
        file.write(text);
        file.commit();
        saved_state_text_ = std::make_shared<const std::string>(std::move(text));
    }
    saved_revision_ = revision;
    if (state_complete_) complete_at_ = journal_mark_->position;
}

void NoteExporter::count_repaired(const std::string& note_description) {
    ++repaired_notes_count;
    logger().debug("Repaired the content of note {} for the ENEX file", note_description);
}

void NoteExporter::count_repaired(const Note& note) { count_repaired(log_format_note(note)); }

void NoteExporter::log_summary() const {
    const auto content_line = [](std::string_view label, const ContentExportStats& s) {
        logger().info("{} export completed: notes_written={}, notes_skipped_existing={}, attachments_written={}, "
                      "attachments_missing_body={}",
                      label, s.notes_written, s.notes_skipped_existing, s.attachments_written,
                      s.attachments_missing_body);
    };
    if (md_exporter_) content_line("Markdown", md_exporter_->stats);
    if (html_exporter_) content_line("HTML", html_exporter_->stats);
    if (md_exporter_ || html_exporter_)
        logger().info("Links between notes: {} rewritten, {} to notes outside this export", links_rewritten_,
                      links_outside_);
    if (options_.separate_attachments) {
        const AttachmentsExportStats& s = attachment_exporter_.stats;
        logger().info("Attachment export completed: notes_with_attachments={}, notes_skipped_existing={}, "
                      "files_written={}, files_missing_body={}",
                      s.notes_with_attachments, s.notes_skipped_existing, s.files_written, s.files_missing_body);
    }
    logger().info("ENEX export summary: files_written={}, notes_exported={}, files_skipped_unchanged={}, "
                  "empty_batches_skipped={}",
                  exported_files_count, exported_notes_count, skipped_unchanged_files_count,
                  skipped_empty_batches_count);
    // The backup keeps what was stored; the files say what they changed.
    if (repaired_notes_count > 0)
        logger().info("{} {} content that importers refuse; repaired in the ENEX", repaired_notes_count,
                      repaired_notes_count == 1 ? "note had" : "notes had");
}

}  // namespace larkbox::exports
