#include "export/note_content_exporter.h"

#include <utility>

namespace larkbox::exports {

// Stand-in until Markdown and HTML files are written: accepts every note and writes nothing.
NoteContentExporter::NoteContentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified)
    : output_root_(std::move(output_root)), overwrite_(overwrite), only_modified_(only_modified) {}

void NoteContentExporter::export_note(const evernote::edam::Note& /*note*/, const std::string& /*notebook_name*/,
                                      const std::optional<std::string>& /*notebook_stack*/, bool /*export_html*/,
                                      bool /*export_md*/) {}

std::optional<std::filesystem::path> NoteContentExporter::write_html_index() { return std::nullopt; }

}  // namespace larkbox::exports
