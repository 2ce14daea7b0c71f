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

#include "common/thread_pool.h"
#include "edam_types.h"
#include "export/attachment_exporter.h"
#include "export/enex/note_stream.h"
#include "export/note_exporter_options.h"
#include "export/pages/note_content_exporter.h"
#include "export/tree/export_ledger.h"
#include "export/tree/safe_path.h"
#include "export/tree/write_queue.h"
#include "storage/note_storage.h"
#include "storage/sqlite_storage.h"

namespace larkbox::exports {

inline constexpr int ENEX_STATE_VERSION = 1;

class NoteExporter {
public:
    NoteExporter(const storage::SqliteStorage& storage, NoteExporterOptions options);
    ~NoteExporter();
    NoteExporter(const NoteExporter&) = delete;
    NoteExporter& operator=(const NoteExporter&) = delete;

    // Fails with DatabaseEmptyError when the database holds no stored note.
    void export_notebooks();

    std::int64_t exported_notes_count = 0;
    std::int64_t exported_files_count = 0;
    std::int64_t skipped_unchanged_files_count = 0;
    std::int64_t skipped_empty_batches_count = 0;

private:
    using StreamFactory = std::function<std::unique_ptr<NoteStream>(bool format)>;
    using RowsFactory = std::function<storage::LazySequence<storage::StoredNoteRow>()>;

    void export_active();
    void export_trash();
    void export_notes(const evernote::edam::Notebook& notebook);
    void export_notes(const evernote::edam::Notebook& notebook, const RowsFactory& rows);
    void export_unlisted(const evernote::edam::Notebook& notebook,
                         const std::vector<storage::UnlistedNotebook>& unlisted);
    // `folder_owner` claims the notebook's folder: the trash's is its own.
    void export_single_notes(const StreamFactory& make_stream, const std::string& notebook_name,
                             const std::optional<std::string>& stack, const std::vector<std::string>& folders,
                             const std::string& folder_owner);
    void export_notebook_file(const RowsFactory& rows, const std::string& notebook_name,
                              const std::optional<std::string>& stack, const std::vector<std::string>& folders,
                              const std::string& key);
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
                                const std::string& key);
    StreamFactory stream_factory(RowsFactory rows, const std::string& notebook_name);
    std::vector<Task> get_note_tasks(const std::string& note_guid);
    void hand_to_other_exporters(evernote::edam::Note&& note, const std::string& notebook_name,
                                 const std::optional<std::string>& stack);
    bool other_exporters_on() const;
    HandedNote hand_over(evernote::edam::Note&& note) const;
    // With only-modified, the Markdown or HTML files of notes whose ENEX file
    // is unchanged still need rewriting when they were rendered otherwise.
    bool outdated_exporters_on();
    void hand_notebook_to_outdated_exporters(const StreamFactory& make_stream, const std::string& notebook_name,
                                             const std::optional<std::string>& stack);
    void hand_to_outdated_exporters(evernote::edam::Note&& note, const std::string& notebook_name,
                                    const std::optional<std::string>& stack);
    bool records_names() const;

    std::filesystem::path path_for_parent(const std::vector<std::string>& folders, const std::string& owner);
    // The path of a file of a run that neither replaces nor keeps names.
    std::filesystem::path plain_file_path(const std::filesystem::path& folder, const std::string& name,
                                          const std::string& owner);
    std::filesystem::path single_note_path(const std::filesystem::path& folder, const std::string& title,
                                           const std::string& key);
    // The name `preferred` asks for, claimed for the state key `owner_key`.
    std::filesystem::path claim_path(const std::filesystem::path& preferred, const std::string& owner_key,
                                     const nlohmann::ordered_json& map);
    // Whether the entry of `key` records `value` under `member` ("signature"
    // or "source") for a file at `path` that is still there.
    bool is_unchanged(const nlohmann::ordered_json& map, const std::string& key, const char* member,
                      const std::string& value, const std::filesystem::path& path) const;
    void remove_old_file(const nlohmann::ordered_json& map, const std::string& key,
                         const std::filesystem::path& path) const;
    std::string root_tag() const;

    // The files of the notes of a file left unchanged, which the other
    // exporters are not handed, still belong to the export.
    void keep_other_files(const std::vector<std::string>& guids);
    void kept(const std::filesystem::path& path);
    // Only-modified states and the lists of written files are saved every
    // so many notes and after a while, never after each note: saving costs
    // as much as the state is large.
    void note_done(std::int64_t count = 1);
    void save_states();
    void finish_mirror();

    void load_state();
    void save_state();
    void log_summary() const;

    storage::SqliteStorage storage_;
    NoteExporterOptions options_;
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
    std::int64_t notes_done_ = 0;
    std::int64_t notes_since_save_ = 0;
    std::chrono::steady_clock::time_point last_save_ = std::chrono::steady_clock::now();

    std::filesystem::path state_path_;
    bool state_loaded_ = false;
    std::string saved_state_text_;  // as read, to leave an unchanged state file alone
    nlohmann::ordered_json single_notes_state_ = nlohmann::ordered_json::object();
    nlohmann::ordered_json notebooks_state_ = nlohmann::ordered_json::object();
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
