#include "export/pages/html_word_record.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "common/file_text.h"
#include "common/fnv_hash.h"
#include "export/pages/html_index_files.h"
#include "export/tree/json_state_file.h"
#include "search/note_text.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

// Raised whenever the words taken from a page change (its text, how it is
// split, which words count): an earlier record then describes other words.
constexpr std::string_view RECORD_HEADER = "larkbox index words 1";

// A file changed again within the same tick of its file system's clock may
// keep its stamp: pages changed this recently are read again next time.
constexpr std::chrono::seconds SETTLING_TIME{2};

struct EarlierPage {
    std::string_view path;
    std::optional<PageStamp> stamp;
};

struct Record {
    std::string text;  // the pages' paths point into it
    std::vector<PageWordIndex::EarlierPart> parts;
    std::vector<EarlierPage> pages;
};

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<PageStamp> stamp_of(const fs::path& page, std::int64_t settled_before_ns) {
    struct stat info {};
    if (::stat(page.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const PageStamp stamp{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino),
                          nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
    if (std::max(stamp.modified_ns, stamp.changed_ns) >= settled_before_ns) return std::nullopt;
    return stamp;
}

// The text up to the next blank, which is taken off `line`.
std::string_view next_field(std::string_view& line) {
    const std::size_t blank = line.find(' ');
    const std::string_view field = line.substr(0, blank);
    line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    return field;
}

template <typename Number>
bool read_number(std::string_view text, Number& value, int base = 10) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string digest_text(std::uint64_t digest) { return fmt::format("{:016x}", digest); }

bool read_page_line(std::string_view line, EarlierPage& page) {
    if (line == "-") return true;
    PageStamp stamp;
    if (!read_number(next_field(line), stamp.size) || !read_number(next_field(line), stamp.inode) ||
        !read_number(next_field(line), stamp.modified_ns) || !read_number(next_field(line), stamp.changed_ns) ||
        line.empty())
        return false;
    page = {line, stamp};
    return true;
}

// The record a complete run saved, whose parts are still the files it
// names; nothing when it is missing, damaged, of another version, or a part
// was written again since (by a run stopped before it saved the record).
std::optional<Record> read_record(const fs::path& root) {
    std::optional<std::string> text = read_file_text(root / WORD_RECORD_FILE);
    if (!text) return std::nullopt;
    Record record{std::move(*text), {}, {}};
    std::string_view body = record.text;
    // The last line holds the digest of all before it: a cut or changed
    // record is no record.
    const std::size_t end_line = body.rfind("\nend ");
    if (end_line == std::string_view::npos ||
        body.substr(end_line + 1) != "end " + digest_text(word_file_digest(body.substr(0, end_line + 1))) + "\n")
        return std::nullopt;
    body = body.substr(0, end_line + 1);
    bool first = true;
    while (!body.empty()) {
        const std::size_t line_end = body.find('\n');
        std::string_view line = body.substr(0, line_end);
        body.remove_prefix(line_end + 1);
        if (first) {
            if (line != RECORD_HEADER) return std::nullopt;
            first = false;
            continue;
        }
        const std::string_view kind = next_field(line);
        if (kind == "page") {
            EarlierPage page;
            if (!read_page_line(line, page)) return std::nullopt;
            record.pages.push_back(page);
        } else if (kind == "part") {
            PageWordIndex::EarlierPart part;
            if (!read_number(next_field(line), part.part) || !read_number(line, part.digest, 16) || part.part < 0 ||
                part.part >= PageWordIndex::PART_COUNT)
                return std::nullopt;
            record.parts.push_back(part);
        } else {
            return std::nullopt;
        }
    }
    for (const PageWordIndex::EarlierPart& part : record.parts) {
        const std::optional<std::string> bytes =
            read_file_text(root / INDEX_DATA_FOLDER / fmt::format("words-{}.js", part.part));
        if (!bytes || word_file_digest(*bytes) != part.digest) return std::nullopt;
    }
    return record;
}

}  // namespace

std::string page_text(const fs::path& page) {
    std::optional<std::string> text = read_file_text(page);
    if (!text) return {};
    std::string html = std::move(*text);
    const std::size_t header_end = html.find("</header>");
    if (header_end != std::string::npos) html.erase(0, header_end);
    return search::html_text(html);
}

std::vector<std::optional<PageStamp>> gather_page_words(const fs::path& root,
                                                        const std::vector<IndexNotebook>& notebooks,
                                                        PageWordIndex& words) {
    const std::int64_t settled_before_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::system_clock::now() - SETTLING_TIME).time_since_epoch())
            .count();
    std::vector<const IndexNote*> notes;
    for (const IndexNotebook& notebook : notebooks)
        for (const IndexNote& note : notebook.notes) notes.push_back(&note);
    // Each page's stamp is taken before its words: a page changed after
    // that is read again next time.
    std::vector<std::optional<PageStamp>> stamps;
    stamps.reserve(notes.size());
    for (const IndexNote* note : notes) stamps.push_back(stamp_of(root / note->href, settled_before_ns));

    std::vector<bool> carried(notes.size(), false);
    if (const std::optional<Record> record = read_record(root)) {
        std::unordered_map<std::string_view, std::uint32_t> number_of;
        number_of.reserve(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) number_of.emplace(notes[i]->href, static_cast<std::uint32_t>(i));
        std::vector<std::uint32_t> renumber(record->pages.size(), PageWordIndex::DROPPED);
        bool any = false;
        for (std::size_t old = 0; old < record->pages.size(); ++old) {
            const EarlierPage& page = record->pages[old];
            if (!page.stamp) continue;
            const auto found = number_of.find(page.path);
            if (found == number_of.end()) continue;
            const std::uint32_t now = found->second;
            if (carried[now] || stamps[now] != page.stamp) continue;
            renumber[old] = now;
            carried[now] = true;
            any = true;
        }
        if (any) words.carry_over(record->parts, std::move(renumber));
    }
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!carried[i]) words.add_text(static_cast<std::uint32_t>(i), page_text(root / notes[i]->href));
    return stamps;
}

void save_word_record(const fs::path& root, const std::vector<IndexNotebook>& notebooks,
                      const std::vector<std::optional<PageStamp>>& stamps, const PageWordIndex::Written& parts,
                      ExportAccess access) {
    std::string text(RECORD_HEADER);
    text += '\n';
    for (std::size_t i = 0; i < parts.parts.size(); ++i)
        text += fmt::format("part {} {}\n", parts.parts[i], digest_text(parts.digests[i]));
    std::size_t number = 0;
    for (const IndexNotebook& notebook : notebooks) {
        for (const IndexNote& note : notebook.notes) {
            const std::optional<PageStamp>& stamp = number < stamps.size() ? stamps[number] : std::nullopt;
            ++number;
            // A path that would break its line is left for the next run to read.
            if (!stamp || note.href.find_first_of("\n\r") != std::string::npos) {
                text += "page -\n";
                continue;
            }
            text += fmt::format("page {} {} {} {} {}\n", stamp->size, stamp->inode, stamp->modified_ns,
                                stamp->changed_ns, note.href);
        }
    }
    text += "end " + digest_text(word_file_digest(text)) + "\n";
    write_text_file(root / WORD_RECORD_FILE, text, access);
}

}  // namespace larkbox::exports
