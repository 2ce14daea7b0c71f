/*
 * Collects which notes contain which words and writes them as script files, one for each part that
 * has words. words_of cuts a text into distinct words, and add_words appends them as records to a
 * buffer per part, which spills to a temporary file when full. write_parts reads the records back
 * one part at a time, merges in the words of an earlier run and writes sorted lists. Earlier parts
 * have to be announced through carry_over before write_parts, which uses up the records.
 */
#include "export/pages/html_word_index.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/errors.h"
#include "common/file_text.h"
#include "common/fnv_hash.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "export/tree/staged_file.h"
#include "search/search_terms.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

// Longer words are mostly codes, keys and run-together addresses: nobody
// types them into a search, and each would cost the index a word of its own.
constexpr std::size_t MAX_WORD_BYTES = 64;

// Takes the cause from errno, so it has to be called right after the failed call, before anything
// else can change it.
[[noreturn]] void temp_failed() {
    throw std::filesystem::filesystem_error(
        "Cannot keep the index page's words in a temporary file; check the free space of the temporary folder",
        std::error_code(errno, std::generic_category()));
}

// Written by write_parts and expected by read_earlier_part: with other texts here, the word files
// of earlier runs would be refused.
constexpr std::string_view WORDS_CALL = "LarkboxIndex.words(";
constexpr std::string_view WORDS_END = ");\n";

fs::path word_file(const fs::path& folder, int part) { return folder / fmt::format("words-{}.js", part); }

// An earlier run's part as its call's arguments: stamp, part, words and
// their postings. Its digest was checked before the run chose which pages
// to read again; a file that no longer matches was replaced since, and the
// words this run takes from it could be another run's.
nlohmann::json read_earlier_part(const fs::path& folder, int part, std::uint64_t digest) {
    const fs::path path = word_file(folder, part);
    const std::optional<std::string> text = read_file_text(path);
    nlohmann::json call;
    if (text && word_file_digest(*text) == digest && text->starts_with(WORDS_CALL) && text->ends_with(WORDS_END)) {
        const std::string_view arguments = std::string_view(*text).substr(
            WORDS_CALL.size(), text->size() - WORDS_CALL.size() - WORDS_END.size());
        // The brackets turn the call's arguments into one JSON array. With exceptions switched
        // off, text that does not parse gives a discarded value, which fails the array test below.
        call = nlohmann::json::parse("[" + std::string(arguments) + "]", nullptr, false);
    }
    // Words and postings belong together by position, so the two lists must be of equal length.
    if (call.is_array() && call.size() == 4 && call[1] == part && call[2].is_array() && call[3].is_array() &&
        call[2].size() == call[3].size())
        return call;
    throw LarkboxError(fmt::format("The index page's word file '{}' was changed by another program while this run "
                                   "used it; run the export again.",
                                   path.string()));
}

}  // namespace

// Gives the same value for a whole file as write_parts gets piece by piece, since FNV-1a takes in
// one byte after another.
std::uint64_t word_file_digest(std::string_view bytes) {
    std::uint64_t digest = FNV_OFFSET_BASIS;
    fnv1a_add(digest, bytes);
    return digest;
}

// Stores the first number and then the differences, in digits of base 32, highest first. Leading
// digits use "]" to "|" and the last one "0" to "O", which marks the end of a number without a
// separator. {5, 40} gives "5^3": 5, then 35 as 1 * 32 + 3. The numbers must ascend without
// repeats.
std::string encode_postings(const std::vector<std::uint32_t>& notes) {
    std::string out;
    std::uint32_t previous = 0;
    // A 32-bit number needs at most seven digits of five bits.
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

// Reverses encode_postings and gives nothing for text it could not have written: a foreign
// character, a number beyond 32 bits, a repeated note or an unfinished number. In "5^3", "5" gives
// note 5, "^" leaves 1 pending, and "3" makes it 35, so the next note is 40.
std::optional<std::vector<std::uint32_t>> decode_postings(std::string_view text) {
    std::vector<std::uint32_t> notes;
    std::uint64_t value = 0;
    std::uint32_t previous = 0;
    for (const char c : text) {
        if (c >= ']' && c <= '|')
            value = (value << 5) | static_cast<std::uint64_t>(c - ']');
        else if (c >= '0' && c <= 'O')
            value = (value << 5) | static_cast<std::uint64_t>(c - '0');
        else
            return std::nullopt;
        // Tested after each digit, so the next shift by five bits cannot overflow the 64-bit
        // value.
        if (value > UINT32_MAX) return std::nullopt;
        if (c > 'O') continue;
        const std::uint64_t note = notes.empty() ? value : previous + value;
        if (note > UINT32_MAX || (!notes.empty() && value == 0)) return std::nullopt;
        previous = static_cast<std::uint32_t>(note);
        notes.push_back(previous);
        value = 0;
    }
    // The text may not end in a leading digit. The second test catches a final "]", which stands
    // for 0 and leaves no value behind.
    if (value != 0 || (!text.empty() && text.back() > 'O')) return std::nullopt;
    return notes;
}

// Each ASCII character has a part of its own, and all others share 64: U+00E9 is 233, 233 % 64 is
// 41, so its part is 169. Results lie between 0 and 191.
int word_part(std::string_view folded_word) {
    std::size_t at = 0;
    const char32_t first = next_code_point(folded_word, at, BadByte::replace);
    return first < 128 ? static_cast<int>(first) : 128 + static_cast<int>(first % 64);
}

PageWordIndex::PageWordIndex() = default;
PageWordIndex::~PageWordIndex() = default;

void PageWordIndex::flush(int part) {
    std::string& buffer = buffers_[static_cast<std::size_t>(part)];
    // Returning here means that a part without words never opens a temporary file.
    if (buffer.empty()) return;
    TempFile& file = files_[static_cast<std::size_t>(part)];
    // Removed by the system once closed, also when the run is killed.
    if (!file) file.reset(std::tmpfile());
    if (!file || std::fwrite(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) temp_failed();
    buffer.clear();
}

void PageWordIndex::carry_over(std::vector<EarlierPart> parts, std::vector<std::uint32_t> renumber) {
    // Part numbers outside the range are passed over, as they would index past the array.
    for (const EarlierPart& each : parts)
        if (each.part >= 0 && each.part < PART_COUNT) earlier_digests_[static_cast<std::size_t>(each.part)] = each.digest;
    renumber_ = std::move(renumber);
}

// Can be done once per part: closing the file also removes it. A part that was never flushed gives
// an empty text.
std::string PageWordIndex::read_records(int part) {
    TempFile& file = files_[static_cast<std::size_t>(part)];
    if (!file) return {};
    if (std::fseek(file.get(), 0, SEEK_END) != 0) temp_failed();
    const long size = std::ftell(file.get());
    if (size < 0) temp_failed();
    std::string records(static_cast<std::size_t>(size), '\0');
    std::rewind(file.get());
    if (std::fread(records.data(), 1, records.size(), file.get()) != records.size()) temp_failed();
    file.reset();
    return records;
}

std::vector<std::string> PageWordIndex::words_of(std::string_view text) {
    std::vector<std::string> words;
    search::WordTokenizer tokenizer(text);
    std::string word;
    while (auto token = tokenizer.next()) {
        // Measured before folding to spare the work, and again afterwards, because folding can
        // change a word's length in bytes.
        if (token->end - token->begin > MAX_WORD_BYTES) continue;
        word.clear();
        for (const char32_t c : token->folded) {
            if (c < 0x80)
                word += static_cast<char>(c);
            else
                append_utf8(word, c);
        }
        if (word.size() <= MAX_WORD_BYTES) words.push_back(word);
    }
    // Sorting brings repeats together, where unique can drop them and where add_words would notice
    // them.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

void PageWordIndex::add_words(std::uint32_t note, const std::vector<std::string>& words) {
    // A record: the note's number, the word's length in one byte, the word.
    char number[sizeof note];
    // The number keeps the machine's own byte order, which is enough for a file read back in the
    // same run. Note 7 with "cat" takes 4 + 1 + 3 = 8 bytes.
    std::memcpy(number, &note, sizeof note);
    const std::string* previous = nullptr;
    for (const std::string& each : words) {
        // A word listed twice would list the note twice, which the page
        // cannot decode; a longer one would not fit its length byte.
        if (each.size() > MAX_WORD_BYTES || (previous && *previous == each)) continue;
        // Only neighbours are compared, so equal words must stand next to each other in the list
        // given.
        previous = &each;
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
        // Sends the rest of the buffer after the records already in the file, so that read_records
        // gets them all.
        flush(part);
        // One part's records at a time: the memory this step needs.
        const std::string records = read_records(part);
        const std::optional<std::uint64_t>& earlier_digest = earlier_digests_[static_cast<std::size_t>(part)];
        // An earlier part without new words is still written again, since its stamp and note
        // numbers are those of the earlier run.
        if (records.empty() && !earlier_digest) continue;
        // The keys are views into `records` and, after the merge, into `earlier`; both must stay
        // unchanged while the map is in use.
        std::unordered_map<std::string_view, std::vector<std::uint32_t>> postings;
        for (std::size_t at = 0; at + sizeof(std::uint32_t) < records.size();) {
            std::uint32_t note = 0;
            std::memcpy(&note, records.data() + at, sizeof note);
            const std::size_t length = static_cast<unsigned char>(records[at + sizeof note]);
            at += sizeof note + 1;
            postings[std::string_view(records).substr(at, length)].push_back(note);
            at += length;
        }
        nlohmann::json earlier;
        if (earlier_digest) {
            earlier = read_earlier_part(folder, part, *earlier_digest);
            std::vector<std::uint32_t> kept;
            for (std::size_t i = 0; i < earlier[2].size(); ++i) {
                const nlohmann::json& word = earlier[2][i];
                const nlohmann::json& list = earlier[3][i];
                const auto notes = list.is_string() ? decode_postings(list.get_ref<const std::string&>())
                                                    : std::optional<std::vector<std::uint32_t>>();
                if (!word.is_string() || !notes)
                    throw LarkboxError(fmt::format("The index page's word file '{}' holds a damaged list; run the "
                                                   "export again.",
                                                   word_file(folder, part).string()));
                kept.clear();
                // Translates earlier note numbers to this run's. With renumber_ {0, DROPPED, 1},
                // the notes 0, 1, 2 become 0, 1; numbers past its end are dropped too.
                for (const std::uint32_t note : *notes)
                    if (note < renumber_.size() && renumber_[note] != DROPPED) kept.push_back(renumber_[note]);
                if (kept.empty()) continue;
                std::vector<std::uint32_t>& merged = postings[word.get_ref<const std::string&>()];
                merged.insert(merged.end(), kept.begin(), kept.end());
            }
        }
        // Every word of an earlier part may have gone with its pages.
        if (postings.empty()) continue;

        std::vector<std::string_view> words;
        words.reserve(postings.size());
        for (const auto& entry : postings) words.push_back(entry.first);
        // The map has no fixed order; sorting by bytes makes the same words give the same list.
        std::sort(words.begin(), words.end());
        nlohmann::ordered_json word_list = nlohmann::ordered_json::array();
        nlohmann::ordered_json posting_list = nlohmann::ordered_json::array();
        for (const std::string_view each : words) {
            std::vector<std::uint32_t>& notes = postings[each];
            // Merged or renumbered notes may be out of order, and encode_postings would then wrap
            // around on a negative difference.
            if (!std::is_sorted(notes.begin(), notes.end())) std::sort(notes.begin(), notes.end());
            word_list.push_back(each);
            posting_list.push_back(encode_postings(notes));
        }
        // Both JSON lists hold copies by now, so this memory can go before the text is built.
        postings.clear();
        JsonTextOptions options;
        options.ensure_ascii = false;
        const fs::path path = word_file(folder, part);
        StagedFile out(path, access);
        std::uint64_t digest = FNV_OFFSET_BASIS;
        // Hashes exactly the bytes written, so a later run can check the file against the digest
        // returned.
        const auto put = [&](std::string_view text) {
            fnv1a_add(digest, text);
            out.write(text);
        };
        put(WORDS_CALL);
        put(fmt::format("{}, {}, ", dump_json_text(std::string(stamp), options), part));
        put(dump_json_text(word_list, options));
        put(", ");
        put(dump_json_text(posting_list, options));
        put(WORDS_END);
        out.commit();
        // The three lists run in step: the same index gives a part's number, file and digest.
        written.parts.push_back(part);
        written.files.push_back(path);
        written.digests.push_back(digest);
    }
    return written;
}

}  // namespace larkbox::exports
