#include "export/pages/html_word_index.h"

#include <algorithm>
#include <cerrno>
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

std::FILE* PageWordIndex::part_file(int part) {
    auto it = parts_.find(part);
    if (it != parts_.end()) return it->second.get();
    // Removed by the system once closed, also when the run is killed.
    TempFile file(std::tmpfile());
    if (!file) temp_failed();
    return parts_.emplace(part, std::move(file)).first->second.get();
}

void PageWordIndex::add_text(std::uint32_t note, std::string_view text) {
    std::unordered_set<std::string> words;
    search::WordTokenizer tokenizer(text);
    std::string word;
    while (auto token = tokenizer.next()) {
        if (token->end - token->begin > MAX_WORD_BYTES) continue;
        word.clear();
        for (const char32_t c : token->folded) append_utf8(word, c);
        if (word.size() > MAX_WORD_BYTES) continue;
        words.insert(word);
    }
    // A record: the note's number, the word's length in one byte, the word.
    for (const std::string& each : words) {
        std::FILE* file = part_file(word_part(each));
        const unsigned char length = static_cast<unsigned char>(each.size());
        if (std::fwrite(&note, sizeof note, 1, file) != 1 || std::fputc(length, file) == EOF ||
            std::fwrite(each.data(), 1, each.size(), file) != each.size())
            temp_failed();
    }
}

PageWordIndex::Written PageWordIndex::write_parts(const std::filesystem::path& folder, std::string_view stamp) {
    Written written;
    for (auto& [part, file] : parts_) {
        std::rewind(file.get());
        std::unordered_map<std::string, std::vector<std::uint32_t>> postings;
        std::uint32_t note = 0;
        std::string word;
        while (std::fread(&note, sizeof note, 1, file.get()) == 1) {
            const int length = std::fgetc(file.get());
            if (length == EOF) temp_failed();
            word.resize(static_cast<std::size_t>(length));
            if (std::fread(word.data(), 1, word.size(), file.get()) != word.size()) temp_failed();
            postings[word].push_back(note);
        }
        if (std::ferror(file.get())) temp_failed();
        file.reset();

        std::vector<std::string> words;
        words.reserve(postings.size());
        for (const auto& entry : postings) words.push_back(entry.first);
        std::sort(words.begin(), words.end());
        nlohmann::ordered_json word_list = nlohmann::ordered_json::array();
        nlohmann::ordered_json posting_list = nlohmann::ordered_json::array();
        for (const std::string& each : words) {
            std::vector<std::uint32_t>& notes = postings[each];
            if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());
            word_list.push_back(each);
            posting_list.push_back(encode_postings(notes));
        }
        postings.clear();
        JsonTextOptions options;
        options.ensure_ascii = false;
        const std::filesystem::path path = folder / fmt::format("words-{}.js", part);
        StagedFile out(path);
        out.write(fmt::format("LarkboxIndex.words({}, {}, ", dump_json_text(std::string(stamp), options), part));
        out.write(dump_json_text(word_list, options));
        out.write(", ");
        out.write(dump_json_text(posting_list, options));
        out.write(");\n");
        out.commit();
        written.parts.push_back(part);
        written.files.push_back(path);
    }
    parts_.clear();
    return written;
}

}  // namespace larkbox::exports
