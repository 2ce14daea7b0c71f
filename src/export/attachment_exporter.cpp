#include "export/attachment_exporter.h"

#include <utility>

namespace larkbox::exports {

// Stand-in until attachment files are written: accepts every note and writes nothing.
AttachmentExporter::AttachmentExporter(std::filesystem::path output_root, bool overwrite, bool only_modified)
    : output_root_(std::move(output_root)), overwrite_(overwrite), only_modified_(only_modified) {}

void AttachmentExporter::export_note(const evernote::edam::Note& /*note*/, const std::string& /*notebook_name*/,
                                     const std::optional<std::string>& /*notebook_stack*/) {}

}  // namespace larkbox::exports
