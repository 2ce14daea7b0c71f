#pragma once

// Where each note's Markdown file or HTML page goes in one run, known for
// every note before the first is written: a link from one note to another
// then points at the other's file whether it is written before or after.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace larkbox::exports {

class NotePlaces {
public:
    // The file of a note, relative to the root with "/" separators; the
    // first place of a guid stays.
    void place(const std::string& guid, const std::string& relative_path);

    const std::string* relative_path(const std::string& guid) const;
    // The link from a page in `from_folder` (relative to the root) to the
    // note's file, percent-encoded, or nothing for a note not placed.
    std::optional<std::string> link_from(const std::string& from_folder, const std::string& guid) const;
    // The name a wiki link uses for the note: its file name without the
    // extension, or its path without the extension when that file name
    // repeats in the export (in any letter case).
    std::optional<std::string> wiki_name(const std::string& guid) const;

private:
    // By guid in lower case, as links name them.
    std::unordered_map<std::string, std::string> places_;
    // How many files of each name without extension, case folded.
    std::unordered_map<std::string, std::size_t> stems_;
};

}  // namespace larkbox::exports
