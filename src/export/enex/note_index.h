#pragma once

// Where each note's element lies in a notebook's ENEX file, with what a
// later only-modified run needs to write that file again from these bytes
// for the notes that did not change: the digest of the element (the bytes
// are taken only when they still hash to it), of the note's stored blob (the
// file's source digest), the note's part of the file's signature, and
// whether its element was made with tasks (which the change journal does not
// follow) or with repaired content.
//
// Kept beside the state file, one small text file per notebook file, one
// line per note: read in one pass into a hashed map, however many notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace larkbox::exports {

struct IndexedNote {
    std::string guid;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string element_digest;  // SHA-256 of the element's bytes, 32 raw bytes
    std::string blob_digest;     // blob_digest of the stored blob
    std::string signature_entry;  // notebook_signature_entry_text of the note
    bool with_tasks = false;
    bool content_repaired = false;
};

// Whether a guid can be listed (the lines are split at tabs and line ends).
bool indexable_guid(std::string_view guid);

// An index as read: each note found by its guid.
class EnexNoteIndex {
public:
    // Nullopt for a text of another version or damaged anywhere.
    static std::optional<EnexNoteIndex> parse(std::string_view text);

    // Null for a guid not listed, or listed twice (no one element is its).
    const IndexedNote* find(const std::string& guid) const;

private:
    void add(IndexedNote note);

    std::vector<IndexedNote> notes_;
    std::unordered_map<std::string, std::size_t> by_guid_;
};

// The text of a new index, a note at a time as its file is written.
class NoteIndexWriter {
public:
    NoteIndexWriter();
    // The note, its element at `offset` of the new file. A note whose guid
    // is not indexable is left out: a later run formats it again.
    void add(const IndexedNote& note, std::uint64_t offset);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The digest the state records for an index's text, as hex digits.
std::string note_index_digest(std::string_view text);

// The index file of the notebook file recorded under a state key, beside the
// state file: named by a digest of the key, so that any key gives a plain
// name of fixed length.
std::string note_index_file_name(const std::string& state_key);
// Whether a file name is one note_index_file_name gives.
bool is_note_index_file_name(std::string_view name);

}  // namespace larkbox::exports
