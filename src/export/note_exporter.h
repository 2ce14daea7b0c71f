#pragma once

// One export run: notebooks and notes from the backup database into ENEX
// files (one per notebook or one per note, plus the trash), each note also
// handed to the attachment, Markdown and HTML exporters when they are on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/progress.h"
#include "common/thread_pool.h"
#include "edam_types.h"
#include "export/attachment_exporter.h"
#include "export/enex/note_index.h"
#include "export/enex/note_stream.h"
#include "export/note_exporter_options.h"
#include "export/pages/note_content_exporter.h"
#include "export/tree/export_ledger.h"
#include "export/tree/file_identity.h"
#include "export/tree/safe_path.h"
#include "export/tree/state_map.h"
#include "export/tree/write_queue.h"
#include "storage/change_journal.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"

namespace larkbox::exports {

inline constexpr int ENEX_STATE_VERSION = 1;

class NoteExporter {
public:
    // `stop` ends the export between two notes with InterruptedError.
    NoteExporter(const storage::SqliteStorage& storage, NoteExporterOptions options, StopToken stop = {});
    ~NoteExporter();
    NoteExporter(const NoteExporter&) = delete;
    NoteExporter& operator=(const NoteExporter&) = delete;

    // Fails with DatabaseEmptyError when the database holds no stored note.
    void export_notebooks();

    std::int64_t exported_notes_count = 0;
    std::int64_t exported_files_count = 0;
    std::int64_t skipped_unchanged_files_count = 0;
    std::int64_t skipped_empty_batches_count = 0;
    // Notes written with their content repaired (enml_repair.h).
    std::int64_t repaired_notes_count = 0;

private:
    using StreamFactory = std::function<std::unique_ptr<NoteStream>(bool format)>;
    using RowsFactory = std::function<storage::LazySequence<storage::StoredNoteRow>()>;
    // The change journal's items that cover the notes of one file (for a
    // file of one note, those beside the note's own), and the guids of those
    // notes read without their blobs.
    struct JournalScope {
        std::vector<std::string> items;
        std::function<std::vector<std::string>()> guids;
        // For a notebook file: the items among `items` that change every
        // note of it (the notebook's name or stack), and its rows with only
        // the blobs wanted.
        std::vector<std::string> file_items;
        std::function<storage::LazySequence<storage::StoredNoteRow>(storage::BlobWanted)> rows;
    };

    // The notebooks an export of active notes goes through, in order; with
    // `warn`, a notebook filter's names that match none are logged.
    std::vector<evernote::edam::Notebook> selected_notebooks(bool warn);
    // Every note's Markdown and HTML file of this run, before any is written.
    void place_notes();
    void place_notebook_notes(const std::vector<storage::NoteName>& names, const std::string& notebook_name,
                              const std::optional<std::string>& stack, bool deleted);
    // The notes among `guids` whose Markdown, HTML or attachment files must
    // be written again though the notes did not change: they link notes that
    // moved, or their files are gone.
    std::set<std::string> notes_to_write_again(const std::vector<std::string>& guids);
    void count_links(const HandedNote& handed);
    std::int64_t notebook_notes_count(const evernote::edam::Notebook& notebook) const;
    void export_active(const std::vector<evernote::edam::Notebook>& notebooks);
    // An only-modified single-note run after a complete one: only the notes
    // the journal says changed since are read and written, and every other
    // note's file is known to be as that run left it (but for a look that it
    // is there). False, with nothing done, wherever that is in doubt (a
    // notebook renamed, a note come, gone, retitled or moved, a file gone):
    // the run then goes through every note.
    bool export_changes_only(const std::vector<evernote::edam::Notebook>& notebooks, bool trash);
    // Whether this run went through every one of its `notes_total` notes
    // under the note's own guid, by the journal: its journal position then
    // vouches for the whole single-note state.
    bool state_complete(std::int64_t notes_total) const;
    // Where a single note's file goes: in a notebook (its index in the
    // run's notebooks) or the trash (-1).
    struct SingleNotePlace {
        std::string notebook_name;
        std::optional<std::string> stack;
        std::vector<std::string> folders;
        std::string owner;
        std::optional<JournalScope> scope;
    };
    SingleNotePlace single_note_place(const std::vector<evernote::edam::Notebook>& notebooks, int place) const;
    void export_trash();
    void export_notes(const evernote::edam::Notebook& notebook);
    // Without a scope (notes of unlisted notebooks) every blob is read.
    void export_notes(const evernote::edam::Notebook& notebook, const RowsFactory& rows,
                      const std::optional<JournalScope>& scope = std::nullopt);
    void export_unlisted(const evernote::edam::Notebook& notebook,
                         const std::vector<storage::UnlistedNotebook>& unlisted);
    // `folder_owner` claims the notebook's folder: the trash's is its own.
    void export_single_notes(const StreamFactory& make_stream, const std::string& notebook_name,
                             const std::optional<std::string>& stack, const std::vector<std::string>& folders,
                             const std::string& folder_owner, const std::optional<JournalScope>& scope);
    void export_notebook_file(const RowsFactory& rows, const std::string& notebook_name,
                              const std::optional<std::string>& stack, const std::vector<std::string>& folders,
                              const std::string& key, const std::optional<JournalScope>& scope);
    // Whether this run records where each note lies in the notebook file,
    // for a later run to write it again from those bytes.
    bool indexes_notebook_files(const std::optional<JournalScope>& scope) const;
    // The notebook file written again from the previous file's bytes for the
    // notes the journal says did not change (note_index.h): false, with
    // nothing changed, when that cannot be done, and the caller writes the
    // file whole.
    bool splice_notebook_file(const std::filesystem::path& path, const std::string& notebook_name,
                              const std::optional<std::string>& stack, const std::string& key,
                              const JournalScope& scope);
    std::optional<EnexNoteIndex> recorded_note_index(const nlohmann::ordered_json* entry) const;
    // The index of the notebook file just written at `file`, with what the
    // file system says of that file (file_identity.h).
    void record_note_index(const std::string& key, const NoteIndexWriter& index, const std::filesystem::path& file);
    std::optional<FileIdentity> recorded_file_identity(const nlohmann::ordered_json* entry) const;
    // Writes the index text of the notebook file of `key`, which is in place
    // at `file`, and gives what the state records of both. Also on a worker.
    nlohmann::ordered_json place_note_index(const std::string& key, const std::string& text,
                                            const std::filesystem::path& file) const;
    // Waits for the files handed to the workers and records the indexes
    // they placed: before any state is saved.
    void finish_writes();
    // Index files no entry names any more (their notebook went, or its file
    // was last written without one).
    void remove_unused_note_indexes() const;
    std::string notebook_source(const RowsFactory& rows, const std::string& notebook_name,
                                const std::optional<std::string>& stack, std::vector<std::string>& guids);
    // What besides the blobs makes a file what it is.
    nlohmann::ordered_json source_settings(const std::string& notebook_name,
                                           const std::optional<std::string>& stack) const;
    std::string single_note_source(const storage::StoredNoteRow& row, const std::string& notebook_name,
                                   const std::optional<std::string>& stack) const;
    bool settled_file_kept(const std::string& key, const std::filesystem::path& folder, const std::string& title);
    std::optional<PreparedNote> prepare_here(const storage::StoredNoteRow& row, const std::string& notebook_name);
    void write_single_note_file(const std::filesystem::path& path, PreparedNote& prepared,
                                const std::string& notebook_name, const std::optional<std::string>& stack,
                                const std::string& key, const std::optional<JournalScope>& scope);
    StreamFactory stream_factory(RowsFactory rows, const std::string& notebook_name);
    std::unique_ptr<NoteStream> open_stream(storage::LazySequence<storage::StoredNoteRow> rows,
                                            const std::string& notebook_name, bool format);
    // Whether the note's element is written with tasks, which the change
    // journal does not follow.
    bool note_has_tasks(const std::string& guid);
    std::vector<Task> get_note_tasks(const std::string& note_guid);
    void hand_to_other_exporters(evernote::edam::Note&& note, const std::string& notebook_name,
                                 const std::optional<std::string>& stack);
    bool other_exporters_on() const;
    HandedNote hand_over(evernote::edam::Note&& note);
    // With only-modified, the Markdown or HTML files of notes whose ENEX file
    // is unchanged still need rewriting when they were rendered otherwise.
    bool outdated_exporters_on();
    // The exporters beside the ENEX files that have no state to go by while
    // ENEX files of an earlier run stay: they must be handed every note.
    struct StatelessExporters {
        bool md = false;
        bool html = false;
        bool attachments = false;
    };
    const StatelessExporters& stateless_exporters();
    // Also the notes among `guids` whose links point at notes that moved.
    void hand_notebook_to_outdated_exporters(const StreamFactory& make_stream, const std::string& notebook_name,
                                             const std::optional<std::string>& stack,
                                             const std::vector<std::string>& guids);
    void hand_to_outdated_exporters(evernote::edam::Note&& note, const std::string& notebook_name,
                                    const std::optional<std::string>& stack);
    bool records_names() const;

    // Whether this run may skip files by the change journal alone.
    bool journal_usable();
    // Whether the entry's recorded source still holds by the journal: it was
    // recorded for these `items`, and none of them changed since.
    bool unchanged_by_journal(const std::optional<StateEntry>& entry, const std::vector<std::string>& items);
    // The journal position an entry's source holds from, when the entry was
    // recorded for these `items` in this journal and rendering.
    std::optional<std::int64_t> recorded_journal_position(const std::optional<StateEntry>& entry,
                                                          const std::vector<std::string>& items);
    // Records, beside an entry's source just found true, this run's journal
    // position and the items it holds for; without items (the source is not
    // the journal's to vouch for), drops any position the entry had.
    void stamp_journal_position(nlohmann::ordered_json& entry, const std::vector<std::string>* items) const;
    static std::vector<std::string> single_note_items(const std::string& guid, const JournalScope& scope);
    // For single-note files: the blobs the journal cannot vouch for.
    storage::BlobWanted single_note_blobs_wanted(const JournalScope& scope);
    std::string journal_settings() const;

    std::filesystem::path path_for_parent(const std::vector<std::string>& folders, const std::string& owner);
    // The path of a file of a run that neither replaces nor keeps names.
    std::filesystem::path plain_file_path(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& owner);
    std::filesystem::path single_note_path(const std::filesystem::path& folder, const std::string& title,
                                           const std::string& key);
    // The name `preferred` asks for, claimed for the state key `owner_key`.
    std::filesystem::path claim_path(const std::filesystem::path& preferred, const std::string& owner_key,
                                     const StateMap& map);
    // Whether the entry of `key` records `value` under `member` ("signature"
    // or "source") for a file at `path` that is still there.
    bool is_unchanged(const StateMap& map, const std::string& key, const char* member,
                      const std::string& value, const std::filesystem::path& path) const;
    void remove_old_file(const StateMap& map, const std::string& key,
                         const std::filesystem::path& path) const;
    std::string root_tag() const;
    // Notebook files in parts: the limits, when any is set, and the parts
    // after the first of a file ("Inbox (part 2).enex").
    std::optional<nlohmann::ordered_json> split_limits() const;
    std::filesystem::path part_path(const std::filesystem::path& first, std::size_t number, const std::string& key);
    std::vector<std::filesystem::path> recorded_parts(const std::string& key) const;
    bool parts_present(const std::string& key) const;
    void keep_parts(const std::string& key);
    void remove_old_parts(const std::string& key, const std::vector<std::filesystem::path>& now);

    // The files of the notes of a file left unchanged, which the other
    // exporters are not handed, still belong to the export.
    void keep_other_files(const std::vector<std::string>& guids);
    void kept(const std::filesystem::path& path);
    // Only-modified states and the lists of written files are saved every
    // so many notes and after a while, never after each note: saving costs
    // as much as the state is large.
    void note_done(std::int64_t count = 1);
    // Notes whose files were written so far, in any format.
    std::int64_t notes_written() const;
    void save_states();
    void finish_mirror();

    void load_state();
    void save_state();
    void count_repaired(const std::string& note_description);
    void count_repaired(const evernote::edam::Note& note);
    void log_summary() const;

    storage::SqliteStorage storage_;
    NoteExporterOptions options_;
    StopToken stop_;
    ExportAccess access_;
    // Every name of the run, in all three roots, claimed without letter case.
    NameClaims claims_;
    SafePath safe_paths_;
    AttachmentExporter attachment_exporter_;
    std::optional<NoteContentExporter> md_exporter_;
    std::optional<NoteContentExporter> html_exporter_;

    ThreadPool pool_;
    // After the pool: its jobs are waited for before the pool stops.
    WriteQueue writes_;
    std::set<std::filesystem::path> written_paths_;
    std::set<std::string> claimed_notebook_keys_;
    std::set<std::string> claimed_note_keys_;
    // The ENEX folder and the Markdown and HTML folders beside it.
    std::vector<std::filesystem::path> export_roots_;
    // The files written into each root, kept when a run replaces files: the
    // ENEX folder's (with the attachments), the Markdown and HTML folders'.
    std::optional<ExportLedger> enex_ledger_;
    std::optional<ExportLedger> md_ledger_;
    std::optional<ExportLedger> html_ledger_;
    // A plain run numbered a file because an earlier export's was there.
    bool numbered_beside_earlier_ = false;
    // Notes of written notebook files taken over from the previous files.
    std::int64_t notes_taken_over_ = 0;
    std::int64_t links_rewritten_ = 0;
    std::int64_t links_outside_ = 0;
    // Notes whose files were written by the last save.
    std::int64_t written_at_save_ = 0;
    std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();

    // Where the database's change journal stood as the run began; absent
    // when the journal cannot be trusted.
    std::optional<storage::ChangeJournalMark> journal_mark_;
    std::optional<storage::ChangeJournal> journal_;
    // Decided once, from the states as read.
    std::optional<StatelessExporters> stateless_;
    // Whether the positions in the loaded state belong to that journal and
    // to this run's settings.
    bool journal_positions_valid_ = false;
    // The position from which the loaded single-note state holds whole
    // (every note of that run's export recorded), when it does.
    std::optional<std::int64_t> complete_at_;
    // Whether this run's final save may say so of its own position.
    bool state_complete_ = false;

    std::filesystem::path state_path_;
    bool state_loaded_ = false;
    // As read or last written, to leave an unchanged state file alone; the
    // text read is also where the maps' entries lie until they change.
    std::shared_ptr<const std::string> saved_state_text_;
    // The maps' revisions at the last save, which later saves are skipped at.
    std::optional<std::uint64_t> saved_revision_;
    StateMap single_notes_state_;
    StateMap notebooks_state_;
    // The stored notes as the run began.
    storage::StoredNoteCounts counts_;
    // Notebook files handed to the workers with their indexes: what the
    // state is to record of each index once it is written.
    std::vector<std::pair<std::string, std::shared_ptr<nlohmann::ordered_json>>> note_indexes_placed_;
    // The run's bar, advanced by each note done.
    ProgressBar* progress_ = nullptr;
    // While the trash is exported: the notebooks its notes were deleted from.
    bool exporting_trash_ = false;
    std::map<std::string, evernote::edam::Notebook> trashed_from_;
    // Read once per run: the notes that have tasks.
    std::optional<std::set<std::string>> notes_with_tasks_;
    // What each single note queued in this run was made from, by guid.
    std::map<std::string, std::string> single_note_sources_;
};

// The folder beside the export folder that holds one of the other formats:
// /data/backup with "md" gives /data/backup_md.
std::filesystem::path derive_format_dir(const std::filesystem::path& target_dir, const std::string& format);

}  // namespace larkbox::exports
