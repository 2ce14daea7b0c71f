/*
 * Builds the text of a note index and reads it back. The text is a header line, then one line per
 * note with seven fields split by tabs, the last being the signature entry. NoteIndexWriter::add
 * appends such lines to a string, and EnexNoteIndex::parse takes them apart through parse_line, so
 * field order and flag letters have to stay the same in both. Reading is all or nothing: one line
 * that does not fit gives up the whole index. The remaining functions hash that text, and make and
 * recognise the index's file name.
 */
#include "export/enex/note_index.h"

#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "export/tree/source_digest.h"

namespace larkbox::exports {

namespace {

// Compared byte for byte by parse, so a changed line layout needs a changed header; otherwise
// lines in the old layout would be read by the new rules.
constexpr std::string_view kHeader = "larkbox ENEX note index 1\n";
constexpr std::string_view kIndexPrefix = ".export-state-enex-";
constexpr std::string_view kIndexSuffix = ".notes";
constexpr std::size_t kNameDigits = 16;
constexpr std::size_t kDigestBytes = 32;
// Stands in by_guid_ for a guid seen more than once; no real position in notes_ reaches it.
constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value of a lower-case hex digit, or -1. Digests are most of an
// index's text: read a digit at a time, not through a general parser.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void append_hex(std::string& out, std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + 2 * bytes.size());
    char* next = out.data() + start;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xE3 is negative and its shift would index before
        // the digits; as unsigned it gives 14 and 3, "e3".
        const auto value = static_cast<unsigned char>(byte);
        *next++ = digits[value >> 4];
        *next++ = digits[value & 0xF];
    }
}

// Takes exactly 64 lower-case digits. Each pair makes one byte: "3f" gives 3 << 4 | 15 = 63.
std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() != 2 * kDigestBytes) return std::nullopt;
    std::string bytes(kDigestBytes, '\0');
    for (std::size_t i = 0; i < kDigestBytes; ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 but ends
    // early and is refused here. A minus sign and a value beyond 64 bits come back as errors.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The next field of a line, up to a tab; nullopt when there is no tab.
std::optional<std::string_view> take_field(std::string_view& line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view field = line.substr(0, tab);
    line.remove_prefix(tab + 1);
    return field;
}

// Each take_field call cuts its field off the front of `line`, so the calls must stay in this
// order. What remains after six of them is the signature entry, which may itself hold tabs.
std::optional<IndexedNote> parse_line(std::string_view line) {
    IndexedNote note;
    const auto guid = take_field(line);
    const auto offset = take_field(line);
    const auto length = take_field(line);
    const auto element = take_field(line);
    const auto blob = take_field(line);
    const auto flags = take_field(line);
    if (!guid || !offset || !length || !element || !blob || !flags || !indexable_guid(*guid) || flags->size() != 2)
        return std::nullopt;
    const auto offset_value = number(*offset);
    const auto length_value = number(*length);
    auto element_digest = from_hex(*element);
    auto blob_digest = from_hex(*blob);
    if (!offset_value || !length_value || !element_digest || !blob_digest || line.empty()) return std::nullopt;
    note.guid = std::string(*guid);
    note.offset = *offset_value;
    note.length = *length_value;
    note.element_digest = std::move(*element_digest);
    note.blob_digest = std::move(*blob_digest);
    // Just 't' and 'r' set a flag; another character in either place reads as false.
    note.with_tasks = (*flags)[0] == 't';
    note.content_repaired = (*flags)[1] == 'r';
    note.signature_entry = std::string(line);
    return note;
}

}  // namespace

bool indexable_guid(std::string_view guid) {
    return !guid.empty() && guid.find_first_of("\t\n") == std::string_view::npos;
}

void EnexNoteIndex::add(IndexedNote note) {
    // The size before push_back is the position the new note will get. try_emplace leaves an
    // existing entry alone, so a repeated guid is noticed and its entry overwritten with the
    // marker. The repeated note is still stored, which keeps positions and notes_ in step.
    const auto [it, added] = by_guid_.try_emplace(note.guid, notes_.size());
    if (!added) it->second = kNotFound;
    notes_.push_back(std::move(note));
}

const IndexedNote* EnexNoteIndex::find(const std::string& guid) const {
    const auto it = by_guid_.find(guid);
    if (it == by_guid_.end() || it->second == kNotFound) return nullptr;
    // Points into notes_, so the index has to outlive the use of the result.
    return &notes_[it->second];
}

NoteIndexWriter::NoteIndexWriter() : text_(kHeader) {}

void NoteIndexWriter::add(const IndexedNote& note, std::uint64_t offset) {
    // A line end in the signature entry would split the line, and parse would then refuse the
    // whole index, so such a note is skipped. Digests of another length would fail in from_hex in
    // the same way.
    if (!indexable_guid(note.guid) || note.element_digest.size() != kDigestBytes ||
        note.blob_digest.size() != kDigestBytes || note.signature_entry.find('\n') != std::string::npos)
        return;
    // The offset written is the argument; note.offset is not read.
    fmt::format_to(std::back_inserter(text_), "{}\t{}\t{}\t", note.guid, offset, note.length);
    append_hex(text_, note.element_digest);
    text_ += '\t';
    append_hex(text_, note.blob_digest);
    text_ += '\t';
    text_ += note.with_tasks ? 't' : '-';
    text_ += note.content_repaired ? 'r' : '-';
    text_ += '\t';
    text_ += note.signature_entry;
    text_ += '\n';
}

std::optional<EnexNoteIndex> EnexNoteIndex::parse(std::string_view text) {
    if (!text.starts_with(kHeader)) return std::nullopt;
    text.remove_prefix(kHeader.size());
    // A text of the header alone gives an empty index, not nullopt.
    EnexNoteIndex index;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        auto note = parse_line(text.substr(0, end));
        if (!note) return std::nullopt;
        index.add(std::move(*note));
        text.remove_prefix(end + 1);
    }
    return index;
}

std::string note_index_digest(std::string_view text) {
    std::string hex;
    append_hex(hex, sha256_digest(text));
    return hex;
}

std::string note_index_file_name(const std::string& state_key) {
    std::string name(kIndexPrefix);
    // Eight digest bytes become the 16 digits that is_note_index_file_name expects.
    append_hex(name, sha256_digest(state_key).substr(0, kNameDigits / 2));
    return name + std::string(kIndexSuffix);
}

bool is_note_index_file_name(std::string_view name) {
    // With the exact length settled first, the prefix and suffix cannot overlap and the substr
    // below covers just the digits.
    if (name.size() != kIndexPrefix.size() + kNameDigits + kIndexSuffix.size()) return false;
    if (!name.starts_with(kIndexPrefix) || !name.ends_with(kIndexSuffix)) return false;
    const std::string_view digits = name.substr(kIndexPrefix.size(), kNameDigits);
    for (const char c : digits)
        if (!is_hex_digit(c)) return false;
    return true;
}

}  // namespace larkbox::exports
