#pragma once

// Writes each note's attachments as plain files below the ENEX export folder.
// The notebook exporter hands it every note it writes while attachments are
// asked for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "edam_types.h"

namespace larkbox::exports {

struct AttachmentsExportStats {
    std::int64_t notes_with_attachments = 0;
    std::int64_t notes_skipped_existing = 0;
    std::int64_t files_written = 0;
    std::int64_t files_missing_body = 0;
};

class AttachmentExporter {
public:
    AttachmentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified);

    void export_note(const evernote::edam::Note& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack);

    AttachmentsExportStats stats;

private:
    std::filesystem::path output_root_;
    bool overwrite_;
    bool only_modified_;
};

}  // namespace larkbox::exports
