#pragma once

// Writes notes as Markdown or HTML files with their images and attachments,
// rooted at a format folder beside the ENEX export folder; the HTML one also
// builds the index page at the end of a run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "edam_types.h"

namespace larkbox::exports {

struct ContentExportStats {
    std::int64_t notes_written = 0;
    std::int64_t notes_skipped_existing = 0;
    std::int64_t attachments_written = 0;
    std::int64_t attachments_missing_body = 0;
};

class NoteContentExporter {
public:
    NoteContentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified);

    // Does nothing when both formats are off.
    void export_note(const evernote::edam::Note& note, const std::string& notebook_name,
                     const std::optional<std::string>& notebook_stack, bool export_html, bool export_md);
    // The written index page, or nothing when there is nothing to index.
    std::optional<std::filesystem::path> write_html_index();

    ContentExportStats stats;

private:
    std::filesystem::path output_root_;
    bool overwrite_;
    bool only_modified_;
};

}  // namespace larkbox::exports
