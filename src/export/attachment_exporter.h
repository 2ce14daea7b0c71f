#pragma once

// Writes each note's attachments as plain files below the ENEX export folder.
// The notebook exporter hands it every note it writes while attachments are
// asked for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "edam_types.h"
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

    void export_note(const std::shared_ptr<const evernote::edam::Note>& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack);
    void export_note(const evernote::edam::Note& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack);

    AttachmentsExportStats stats;

private:
    std::filesystem::path note_folder(const evernote::edam::Note& note, const std::string& notebook_name,
                                      const std::optional<std::string>& notebook_stack) const;
    void remove_recorded_folder(const std::filesystem::path& folder) const;
    void write_files(const std::shared_ptr<const evernote::edam::Note>& note, const std::filesystem::path& folder);
    void load_state();

    std::filesystem::path output_root_;
    WriteQueue* writes_ = nullptr;
    bool overwrite_;
    bool only_modified_;
    bool state_loaded_ = false;
    nlohmann::ordered_json state_ = nlohmann::ordered_json::object();
};

}  // namespace larkbox::exports
