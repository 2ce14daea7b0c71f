#include "export/pages/html_word_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/utf8.h"
#include "export/tree/staged_file.h"
#include "search/search_terms.h"

namespace larkbox::exports {

namespace {

// Longer words are mostly codes, keys and run-together addresses: nobody
// types them into a search, and each would cost the index a word of its own.
constexpr std::size_t MAX_WORD_BYTES = 64;

[[noreturn]] void temp_failed() {
    throw std::filesystem::filesystem_error(
        "Cannot keep the index page's words in a temporary file; check the free space of the temporary folder",
        std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string encode_postings(const std::vector<std::uint32_t>& notes) {
    std::string out;
    std::uint32_t previous = 0;
    char digits[8];
    for (std::size_t i = 0; i < notes.size(); ++i) {
        std::uint32_t value = i == 0 ? notes[i] : notes[i] - previous;
        previous = notes[i];
        int count = 0;
        do {
            digits[count++] = static_cast<char>(value & 31);
            value >>= 5;
        } while (value != 0);
        for (int d = count - 1; d > 0; --d) out += static_cast<char>(']' + digits[d]);
        out += static_cast<char>('0' + digits[0]);
    }
    return out;
}

int word_part(std::string_view folded_word) {
    std::size_t at = 0;
    const char32_t first = next_code_point(folded_word, at, BadByte::replace);
    return first < 128 ? static_cast<int>(first) : 128 + static_cast<int>(first % 64);
}

PageWordIndex::PageWordIndex() = default;
PageWordIndex::~PageWordIndex() = default;

void PageWordIndex::flush(int part) {
    std::string& buffer = buffers_[static_cast<std::size_t>(part)];
    if (buffer.empty()) return;
    TempFile& file = files_[static_cast<std::size_t>(part)];
    // Removed by the system once closed, also when the run is killed.
    if (!file) file.reset(std::tmpfile());
    if (!file || std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) temp_failed();
    buffer.clear();
}

void PageWordIndex::add_text(std::uint32_t note, std::string_view text) {
    note_words_.clear();
    search::WordTokenizer tokenizer(text);
    std::string word;
    while (auto token = tokenizer.next()) {
        if (token->end - token->begin > MAX_WORD_BYTES) continue;
        word.clear();
        for (const char32_t c : token->folded) {
            if (c < 0x80)
                word += static_cast<char>(c);
            else
                append_utf8(word, c);
        }
        if (word.size() <= MAX_WORD_BYTES) note_words_.insert(word);
    }
    // A record: the note's number, the word's length in one byte, the word.
    char number[sizeof note];
    std::memcpy(number, &note, sizeof note);
    for (const std::string& each : note_words_) {
        const int part = word_part(each);
        std::string& buffer = buffers_[static_cast<std::size_t>(part)];
        buffer.append(number, sizeof number);
        buffer += static_cast<char>(each.size());
        buffer += each;
        if (buffer.size() >= BUFFER_BYTES) flush(part);
    }
}

PageWordIndex::Written PageWordIndex::write_parts(const std::filesystem::path& folder, std::string_view stamp,
                                                  ExportAccess access) {
    Written written;
    for (int part = 0; part < PART_COUNT; ++part) {
        flush(part);
        TempFile& file = files_[static_cast<std::size_t>(part)];
        if (!file) continue;
        // One part's records at a time: the memory this step needs.
        if (std::fseek(file.get(), 0, SEEK_END) != 0) temp_failed();
        const long size = std::ftell(file.get());
        if (size < 0) temp_failed();
        std::string records(static_cast<std::size_t>(size), '\0');
        std::rewind(file.get());
        if (std::fread(records.data(), 1, records.size(), file.get()) != records.size()) temp_failed();
        file.reset();
        std::unordered_map<std::string_view, std::vector<std::uint32_t>> postings;
        for (std::size_t at = 0; at + sizeof(std::uint32_t) < records.size();) {
            std::uint32_t note = 0;
            std::memcpy(&note, records.data() + at, sizeof note);
            const std::size_t length = static_cast<unsigned char>(records[at + sizeof note]);
            at += sizeof note + 1;
            postings[std::string_view(records).substr(at, length)].push_back(note);
            at += length;
        }

        std::vector<std::string_view> words;
        words.reserve(postings.size());
        for (const auto& entry : postings) words.push_back(entry.first);
        std::sort(words.begin(), words.end());
        nlohmann::ordered_json word_list = nlohmann::ordered_json::array();
        nlohmann::ordered_json posting_list = nlohmann::ordered_json::array();
        for (const std::string_view each : words) {
            std::vector<std::uint32_t>& notes = postings[each];
            if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());
            word_list.push_back(each);
            posting_list.push_back(encode_postings(notes));
        }
        postings.clear();
        JsonTextOptions options;
        options.ensure_ascii = false;
        const std::filesystem::path path = folder / fmt::format("words-{}.js", part);
        StagedFile out(path, access);
        out.write(fmt::format("LarkboxIndex.words({}, {}, ", dump_json_text(std::string(stamp), options), part));
        out.write(dump_json_text(word_list, options));
        out.write(", ");
        out.write(dump_json_text(posting_list, options));
        out.write(");\n");
        out.commit();
        written.parts.push_back(part);
        written.files.push_back(path);
    }
    return written;
}

}  // namespace larkbox::exports
