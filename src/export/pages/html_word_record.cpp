#include "export/pages/html_word_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/file_text.h"
#include "common/fnv_hash.h"
#include "common/json_text.h"
#include "export/pages/html_index_files.h"
#include "export/tree/file_identity.h"
#include "export/tree/json_state_file.h"
#include "search/note_text.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

// Raised whenever the words taken from a page change (its text, how it is
// split, which words count): an earlier record then describes other words.
constexpr int RECORD_VERSION = 1;

// Pages a worker takes at a time: a job costs about as much as a page.
constexpr std::size_t PAGE_BATCH = 64;

struct EarlierPage {
    std::string_view path;
    std::optional<PageStamp> stamp;
};

struct Record {
    nlohmann::json value;  // the pages' paths point into it
    std::vector<PageWordIndex::EarlierPart> parts;
    std::vector<EarlierPage> pages;
};

std::optional<PageStamp> stamp_of(const fs::path& page, std::int64_t settled_before_ns) {
    const std::optional<FileIdentity> identity = file_identity(page);
    if (!identity) return std::nullopt;
    const PageStamp stamp{identity->size, identity->inode, identity->modified_ns, identity->changed_ns};
    if (std::max(stamp.modified_ns, stamp.changed_ns) >= settled_before_ns) return std::nullopt;
    return stamp;
}

std::string digest_text(std::uint64_t digest) { return fmt::format("{:016x}", digest); }

template <typename Number>
bool read_number(const nlohmann::json& value, Number& number) {
    if (!value.is_number_integer()) return false;
    number = value.get<Number>();
    return true;
}

// [size, inode, modified, changed, path], or null for a page without stamp.
bool read_page(const nlohmann::json& value, EarlierPage& page) {
    if (value.is_null()) return true;
    if (!value.is_array() || value.size() != 5 || !value[4].is_string()) return false;
    PageStamp stamp;
    if (!read_number(value[0], stamp.size) || !read_number(value[1], stamp.inode) ||
        !read_number(value[2], stamp.modified_ns) || !read_number(value[3], stamp.changed_ns))
        return false;
    page = {value[4].get_ref<const std::string&>(), stamp};
    return true;
}

// [part, digest in hex].
bool read_part(const nlohmann::json& value, PageWordIndex::EarlierPart& part) {
    if (!value.is_array() || value.size() != 2 || !read_number(value[0], part.part) || !value[1].is_string())
        return false;
    const std::string& digest = value[1].get_ref<const std::string&>();
    const auto [end, error] = std::from_chars(digest.data(), digest.data() + digest.size(), part.digest, 16);
    return error == std::errc() && end == digest.data() + digest.size() && part.part >= 0 &&
           part.part < PageWordIndex::PART_COUNT;
}

// The record a complete run saved, whose parts are still the files it
// names; nothing when it is missing, damaged, of another version, or a part
// was written again since (by a run stopped before it saved the record).
// Its arrays are read into a plain JSON value: no object of many members.
std::optional<Record> read_record(const fs::path& root) {
    const std::optional<std::string> text = read_file_text(root / WORD_RECORD_FILE);
    if (!text) return std::nullopt;
    Record record{nlohmann::json::parse(*text, nullptr, false), {}, {}};
    const nlohmann::json& value = record.value;
    if (!value.is_object() || value.value("version", nlohmann::json()) != RECORD_VERSION) return std::nullopt;
    const auto parts = value.find("parts");
    const auto pages = value.find("pages");
    if (parts == value.end() || pages == value.end() || !parts->is_array() || !pages->is_array())
        return std::nullopt;
    record.parts.reserve(parts->size());
    for (const nlohmann::json& each : *parts)
        if (!read_part(each, record.parts.emplace_back())) return std::nullopt;
    record.pages.reserve(pages->size());
    for (const nlohmann::json& each : *pages)
        if (!read_page(each, record.pages.emplace_back())) return std::nullopt;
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

GatheredWords gather_page_words(const fs::path& root, const std::vector<IndexNotebook>& notebooks,
                                PageWordIndex& words, std::chrono::system_clock::time_point settled_before,
                                ThreadPool* pool) {
    const std::int64_t settled_before_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(settled_before.time_since_epoch()).count();
    std::vector<const IndexNote*> notes;
    for (const IndexNotebook& notebook : notebooks)
        for (const IndexNote& note : notebook.notes) notes.push_back(&note);
    // Each page's stamp is taken before its words: a page changed after
    // that is read again next time.
    GatheredWords gathered;
    std::vector<std::optional<PageStamp>>& stamps = gathered.stamps;
    stamps.resize(notes.size());
    map_in_order(
        pool, notes.size(), PAGE_BATCH, [&](std::size_t i) { return stamp_of(root / notes[i]->href, settled_before_ns); },
        [&](std::size_t i, std::optional<PageStamp> stamp) { stamps[i] = stamp; });

    std::vector<bool> carried(notes.size(), false);
    if (const std::optional<Record> record = read_record(root)) {
        gathered.earlier_parts = record->parts;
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
    std::vector<std::uint32_t> to_read;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!carried[i]) to_read.push_back(static_cast<std::uint32_t>(i));
    // Reading and splitting a page is most of the work, and pages are
    // independent: the workers do it, the words are added in note order.
    map_in_order(
        pool, to_read.size(), PAGE_BATCH,
        [&](std::size_t k) { return PageWordIndex::words_of(page_text(root / notes[to_read[k]]->href)); },
        [&](std::size_t k, const std::vector<std::string>& page_words) { words.add_words(to_read[k], page_words); });
    gathered.pages_read = to_read.size();
    return gathered;
}

void save_word_record(const fs::path& root, const std::vector<IndexNotebook>& notebooks,
                      const GatheredWords& gathered, const PageWordIndex::Written& parts, ExportAccess access) {
    // The parts the record names came out again: it still describes them,
    // and a run with nothing to do leaves its state files as they were.
    // (Pages it has no stamp for are read again until the next change.)
    if (gathered.earlier_parts && gathered.earlier_parts->size() == parts.parts.size()) {
        bool same = true;
        for (std::size_t i = 0; same && i < parts.parts.size(); ++i)
            same = (*gathered.earlier_parts)[i].part == parts.parts[i] &&
                   (*gathered.earlier_parts)[i].digest == parts.digests[i];
        if (same) return;
    }
    JsonTextOptions options;
    options.ensure_ascii = false;
    // A page a line.
    std::string text = fmt::format("{{\"version\": {}, \"parts\": [", RECORD_VERSION);
    for (std::size_t i = 0; i < parts.parts.size(); ++i)
        text += fmt::format("{}[{}, \"{}\"]", i == 0 ? "" : ", ", parts.parts[i], digest_text(parts.digests[i]));
    text += "], \"pages\": [";
    std::size_t number = 0;
    for (const IndexNotebook& notebook : notebooks) {
        for (const IndexNote& note : notebook.notes) {
            text += number == 0 ? "\n" : ",\n";
            const std::optional<PageStamp>& stamp =
                number < gathered.stamps.size() ? gathered.stamps[number] : std::nullopt;
            ++number;
            if (!stamp) {
                text += "null";
                continue;
            }
            text += fmt::format("[{}, {}, {}, {}, {}]", stamp->size, stamp->inode, stamp->modified_ns,
                                stamp->changed_ns, dump_json_text(note.href, options));
        }
    }
    text += "\n]}\n";
    write_text_file(root / WORD_RECORD_FILE, text, access);
}

}  // namespace larkbox::exports
