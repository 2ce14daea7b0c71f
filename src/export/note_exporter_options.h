#pragma once

// What one export run writes and where: the command line's and the window's
// export options, handed to the exporter as they are.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "markup/markdown_flavor.h"

namespace larkbox::exports {

struct NoteExporterOptions {
    std::filesystem::path target_dir;
    bool single_notes = false;
    bool export_trash = false;
    bool no_export_date = false;
    bool add_guid = false;
    bool add_metadata = false;
    bool overwrite = false;
    bool only_modified = false;
    bool separate_attachments = false;
    bool export_md = false;
    bool export_html = false;
    // Folders and files the run creates follow the umask instead of being
    // the owner's alone.
    bool shared_permissions = false;
    markup::MarkdownFlavor markdown_flavor = markup::MarkdownFlavor::plain;
    // Links between notes in Markdown as "[[name|text]]" instead of paths.
    bool wiki_links = false;
    // ENEX files of notebooks split between notes into parts of at most so
    // many notes and so many bytes (a single larger note has a part of its
    // own); 0 for no limit.
    std::int64_t max_notes_per_file = 0;
    std::uint64_t max_file_size = 0;
    std::vector<std::string> filter_notebooks;
    std::vector<std::string> filter_tags;
};

}  // namespace larkbox::exports
