#pragma once

// Writes each note's attachments as plain files below the ENEX export folder.
// The notebook exporter hands it every note it writes while attachments are
// asked for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "edam_types.h"
#include "export/tree/export_ledger.h"
#include "export/tree/export_tree.h"
#include "export/tree/state_map.h"
#include "export/tree/write_queue.h"

namespace larkbox::exports {

struct AttachmentsExportStats {
    std::int64_t notes_with_attachments = 0;
    std::int64_t notes_skipped_existing = 0;
    std::int64_t files_written = 0;
    std::int64_t files_missing_body = 0;
};

// "image/jpeg" gives ".jpg"; other types the first extension the MIME-type
// table lists, else ".bin".
std::string attachment_guess_extension(const std::optional<std::string>& mime);

class AttachmentExporter {
public:
    AttachmentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified);

    // Files are then written by the queue's workers; without one, at once.
    void write_through(WriteQueue& queue) { writes_ = &queue; }
    // Every file this exporter writes or leaves as it was is then listed in
    // `ledger`, rooted at the export folder.
    void record_into(ExportLedger& ledger) { ledger_ = &ledger; }
    // Folders and files are created with the access's permissions.
    void create_with(ExportAccess access) { access_ = access; }

    void export_note(const std::shared_ptr<const evernote::edam::Note>& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack);
    void export_note(const evernote::edam::Note& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack);

    // The files an earlier run wrote for a note this run does not hand over
    // (its ENEX file is unchanged) still belong to the export.
    void keep_note(const std::string& guid);
    // Whether the folder an earlier run wrote for a note is gone (removed by
    // hand, or lost): the note must be handed over again to get it back.
    bool folder_gone(const std::string& guid);
    // Only-modified: whether a state was read (there and whole). Without one
    // (attachments newly asked for, a damaged or lost file) the folders of
    // notes that are not handed over are not known.
    bool has_state();
    // Only-modified: writes the state; the caller has waited for the writes,
    // since the state may only name folders whose files are on disk.
    void save_state();
    // Drops the state entries of notes this run neither wrote nor kept.
    void forget_unseen();

    AttachmentsExportStats stats;

private:
    std::filesystem::path note_folder(const evernote::edam::Note& note, const std::string& notebook_name,
                                      const std::optional<std::string>& notebook_stack) const;
    void remove_recorded_folder(const std::filesystem::path& folder) const;
    void write_files(const std::shared_ptr<const evernote::edam::Note>& note, const std::filesystem::path& folder);
    void load_state();
    void keep_folder_files(const std::filesystem::path& folder) const;

    std::filesystem::path output_root_;
    WriteQueue* writes_ = nullptr;
    ExportLedger* ledger_ = nullptr;
    ExportAccess access_ = ExportAccess::owner_only;
    bool overwrite_;
    bool only_modified_;
    bool state_loaded_ = false;
    bool state_read_ = false;
    StateMap state_;
    // The state's revision as last saved (or read); none before that.
    std::optional<std::uint64_t> saved_revision_;
    std::set<std::string> seen_;
};

}  // namespace larkbox::exports
