#include "export/pages/html_index_files.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fnv_hash.h"
#include "common/json_text.h"
#include "export/pages/html_index_page.h"
#include "export/tree/export_tree.h"
#include "export/tree/staged_file.h"

namespace larkbox::exports {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// More notes than this sharing the first screen's last update time (pages
// without a manifest entry all have time 0): the page then loads every
// chunk for its first screen instead of carrying them all inline.
constexpr std::size_t FIRST_SCREEN_LIMIT = 10 * INDEX_PAGE_SIZE;

JsonTextOptions json_options() {
    JsonTextOptions options;
    options.ensure_ascii = false;
    return options;
}

// Title, path below the notebook's folder, created text and time, updated
// text and time, tags.
ordered_json note_record(const IndexNotebook& notebook, const IndexNote& note) {
    const std::string prefix = notebook.folder + "/";
    std::string rest = note.href.starts_with(prefix) ? note.href.substr(prefix.size()) : note.href;
    return ordered_json::array(
        {note.title, std::move(rest), note.created, note.created_ts, note.updated, note.updated_ts, note.tags});
}

// The notes the first screen shows (all notes, latest update first): every
// note as new as the page's last one, as the page itself breaks ties.
std::vector<std::size_t> first_screen(const std::vector<const IndexNote*>& notes) {
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto newer = [&](std::size_t a, std::size_t b) { return notes[a]->updated_ts > notes[b]->updated_ts; };
    const std::size_t shown = std::min(INDEX_PAGE_SIZE, order.size());
    if (shown == 0) return {};
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown - 1), order.end(), newer);
    const std::int64_t last = notes[order[shown - 1]]->updated_ts;
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i]->updated_ts >= last) first.push_back(i);
    if (first.size() > FIRST_SCREEN_LIMIT) return {};
    return first;
}

}  // namespace

std::vector<fs::path> write_html_index_files(const fs::path& root, const std::vector<IndexNotebook>& notebooks,
                                             PageWordIndex& words, ExportAccess access,
                                             PageWordIndex::Written* word_parts, ThreadPool* pool) {
    const fs::path folder = root / INDEX_DATA_FOLDER;
    create_folders_below(root, folder, access);

    std::vector<const IndexNote*> notes;
    std::vector<std::size_t> notebook_of;
    for (std::size_t n = 0; n < notebooks.size(); ++n) {
        for (const IndexNote& note : notebooks[n].notes) {
            notes.push_back(&note);
            notebook_of.push_back(n);
        }
    }

    // Which chunks and word parts belong to one page, so that a page left
    // open while the export is written again never mixes two exports. The
    // stamp covers the chunks, which then go to their files: each chunk's
    // text is made twice rather than every chunk held until the stamp is
    // known.
    const std::size_t chunk_count = (notes.size() + INDEX_CHUNK_NOTES - 1) / INDEX_CHUNK_NOTES;
    const auto chunk_text = [&](std::size_t k) {
        ordered_json records = ordered_json::array();
        for (std::size_t i = k * INDEX_CHUNK_NOTES; i < std::min(notes.size(), (k + 1) * INDEX_CHUNK_NOTES); ++i)
            records.push_back(note_record(notebooks[notebook_of[i]], *notes[i]));
        return dump_json_text(records, json_options());
    };
    std::uint64_t stamp_value = FNV_OFFSET_BASIS;
    map_in_order(pool, chunk_count, 1, chunk_text,
                 [&](std::size_t, const std::string& chunk) { fnv1a_add(stamp_value, chunk); });
    for (const IndexNotebook& notebook : notebooks) fnv1a_add(stamp_value, notebook.name + "\n" + notebook.folder);
    const std::string stamp = fmt::format("{:016x}", stamp_value);

    std::vector<fs::path> written;
    map_in_order(pool, chunk_count, 1, chunk_text, [&](std::size_t k, const std::string& chunk) {
        const fs::path path = folder / fmt::format("notes-{}.js", k);
        StagedFile file(path, access);
        file.write(fmt::format("LarkboxIndex.notes(\"{}\", {}, ", stamp, k));
        file.write(chunk);
        file.write(");\n");
        file.commit();
        written.push_back(path);
    });
    PageWordIndex::Written parts = words.write_parts(folder, stamp, access);
    written.insert(written.end(), parts.files.begin(), parts.files.end());

    ordered_json groups = ordered_json::array();
    std::size_t first_note = 0;
    for (const IndexNotebook& notebook : notebooks) {
        if (groups.empty() || groups.back()["name"] != notebook.group)
            groups.push_back({{"name", notebook.group}, {"notebooks", ordered_json::array()}});
        groups.back()["notebooks"].push_back({{"stack", notebook.stack},
                                              {"notebook", notebook.name},
                                              {"folder", notebook.folder},
                                              {"first", first_note},
                                              {"count", notebook.notes.size()}});
        first_note += notebook.notes.size();
    }
    ordered_json first = ordered_json::array();
    for (const std::size_t i : first_screen(notes)) {
        ordered_json record = note_record(notebooks[notebook_of[i]], *notes[i]);
        record.insert(record.begin(), i);
        first.push_back(std::move(record));
    }
    const ordered_json data = {{"stamp", stamp},
                               {"folder", INDEX_DATA_FOLDER},
                               {"total", notes.size()},
                               {"page_size", INDEX_PAGE_SIZE},
                               {"chunk_size", INDEX_CHUNK_NOTES},
                               {"chunks", chunk_count},
                               {"word_parts", parts.parts},
                               {"groups", std::move(groups)},
                               {"first", std::move(first)}};
    // Last, so that a page never names parts not yet in place.
    const fs::path index_path = root / "index.html";
    StagedFile page(index_path, access);
    page.write(render_html_index_page(escape_json_for_html(dump_json_text(data, json_options()))));
    page.commit();
    written.push_back(index_path);
    if (word_parts) *word_parts = std::move(parts);
    return written;
}

}  // namespace larkbox::exports
