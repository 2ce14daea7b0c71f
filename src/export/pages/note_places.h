#pragma once

// Where each note's Markdown file or HTML page goes in one run, known for
// every note before the first is written: a link from one note to another
// then points at the other's file whether it is written before or after.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace larkbox::exports {

class NotePlaces {
public:
    // Wiki names are then known. They need a count of the files of each
    // name, which only Markdown with wiki links asks for; before the first
    // place.
    void name_for_wiki() { counts_stems_ = true; }

    // The file of a note, relative to the root with "/" separators; the
    // first place of a guid stays.
    void place(const std::string& guid, const std::string& relative_path);

    bool has(const std::string& guid) const { return find(guid) != nullptr; }
    std::optional<std::string> relative_path(const std::string& guid) const;
    // The link from a page in `from_folder` (relative to the root) to the
    // note's file, percent-encoded, or nothing for a note not placed.
    std::optional<std::string> link_from(const std::string& from_folder, const std::string& guid) const;
    // The name a wiki link uses for the note: its file name without the
    // extension, or its path without the extension when that file name
    // repeats in the export (in any letter case). Only after name_for_wiki.
    std::optional<std::string> wiki_name(const std::string& guid) const;

private:
    // A run places every note of the export, most of them in a few folders:
    // each folder's text is held once.
    struct Place {
        std::uint32_t folder;  // its text ends with "/", or is empty
        std::string file;
    };

    const Place* find(const std::string& guid) const;

    std::vector<std::string> folders_;
    std::unordered_map<std::string, std::uint32_t> folder_numbers_;
    // By guid in lower case, as links name them.
    std::unordered_map<std::string, Place> places_;
    bool counts_stems_ = false;
    // How many files of each name without extension, case folded.
    std::unordered_map<std::string, std::size_t> stems_;
};

}  // namespace larkbox::exports
