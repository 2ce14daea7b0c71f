#pragma once

// The index page's word index: for each word of the notes' texts, the notes
// that hold it. It is split in parts by the word's first character, so that
// a search loads only the parts of its words, and each part is a script that
// registers its words with the page (pages opened from disk may not fetch
// files). Words wait in one temporary file per part until written: memory
// holds the words of one note, then of one part, never the whole index.
// The words of pages unchanged since the previous run come from that run's
// parts, renumbered, so that a run reads only the pages that changed.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/tree/export_tree.h"

namespace larkbox::exports {

// Postings as the page decodes them: each note number as the difference to
// the one before it, in base 32, the last digit of a number from "0".."O" and
// the others from "]".."|" (characters no JSON string escapes).
std::string encode_postings(const std::vector<std::uint32_t>& notes);
// The numbers back; nothing when the text is not such a list.
std::optional<std::vector<std::uint32_t>> decode_postings(std::string_view text);

// The part a word belongs to: its first character below 128, else
// 128 + the character modulo 64.
int word_part(std::string_view folded_word);

class PageWordIndex {
public:
    PageWordIndex();
    ~PageWordIndex();
    PageWordIndex(const PageWordIndex&) = delete;
    PageWordIndex& operator=(const PageWordIndex&) = delete;

    // The words of one note's text (split and folded as the offline search
    // does), each once. Notes come in the order of their numbers.
    void add_text(std::uint32_t note, std::string_view text) { add_words(note, words_of(text)); }
    // The two halves of add_text: the first, the costly one, on any thread;
    // its words come sorted, which the second expects.
    static std::vector<std::string> words_of(std::string_view text);
    void add_words(std::uint32_t note, const std::vector<std::string>& words);

    // The parts an earlier run wrote into the folder given to write_parts,
    // each known by the digest of its file, and what became of its note
    // numbers: `renumber[old]` is the note's number in this run, or DROPPED
    // for a page that is gone or read again through add_text. Their words
    // join those added when the parts are written.
    struct EarlierPart {
        int part = 0;
        std::uint64_t digest = 0;
    };
    static constexpr std::uint32_t DROPPED = UINT32_MAX;
    void carry_over(std::vector<EarlierPart> parts, std::vector<std::uint32_t> renumber);

    // Writes "words-{part}.js" into `folder` for each part; returns the parts,
    // the files written and the digest of each (word_file_digest).
    // `stamp` names the index the parts belong to. Fails when an earlier
    // part's file is no longer the one its digest names.
    struct Written {
        std::vector<int> parts;
        std::vector<std::filesystem::path> files;
        std::vector<std::uint64_t> digests;
    };
    Written write_parts(const std::filesystem::path& folder, std::string_view stamp,
                        ExportAccess access = ExportAccess::owner_only);

    // 0..127 for ASCII, 128..191 for the rest.
    static constexpr int PART_COUNT = 192;

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using TempFile = std::unique_ptr<std::FILE, FileCloser>;

    // Records wait in memory up to this size per part, then go to its file.
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

    void flush(int part);
    std::string read_records(int part);

    std::array<TempFile, PART_COUNT> files_;
    std::array<std::string, PART_COUNT> buffers_;
    std::array<std::optional<std::uint64_t>, PART_COUNT> earlier_digests_;
    std::vector<std::uint32_t> renumber_;
};

// The digest a word part's file is known by, over its bytes.
std::uint64_t word_file_digest(std::string_view bytes);

}  // namespace larkbox::exports
