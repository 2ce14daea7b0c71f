/*
 * Finds the note pages of an export on disk and turns them into the sorted notebooks and notes an
 * index page lists. find_note_pages returns relative paths in folder order; index_notebooks groups
 * them by their folders, looks each page up in the manifest and falls back to file and folder
 * names where the manifest says nothing. The groups hold pointers into the caller's path list, so
 * that list must stay unchanged during the call. escape_json_for_html works on its own, on the
 * JSON text made from the result.
 */
#include "export/pages/html_index_data.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "storage/unicode_lower.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

struct NotebookPages {
    std::string folder_stack;  // "" when the notebook has no stack folder
    std::string folder_notebook;
    std::vector<const std::string*> paths;  // into the pages given
};

// Whether `a` comes first, compared folder by folder as lists of their
// names compare, without making them: a sort calls this a million times at
// 100,000 pages.
bool path_before(std::string_view a, std::string_view b) {
    // A plain text comparison would not do: the space in "A B/x" is a smaller byte than the "/" in
    // "A/x" and would put "A B" first. Cutting at the slashes compares "A" with "A B", and the
    // shorter name wins.
    while (true) {
        const std::size_t a_end = a.find('/');
        const std::size_t b_end = b.find('/');
        if (const int order = a.substr(0, a_end).compare(b.substr(0, b_end)); order != 0) return order < 0;
        // All names so far were equal, so the path that ends here comes first. Two equal paths
        // give false, as std::sort requires.
        if (a_end == std::string_view::npos || b_end == std::string_view::npos)
            return a_end == std::string_view::npos && b_end != std::string_view::npos;
        a.remove_prefix(a_end + 1);
        b.remove_prefix(b_end + 1);
    }
}

// Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole text is the name. Only
// the last extension goes: "a.b.html" gives "a.b".
std::string file_stem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return fs::path(name).stem().string();
}

const ManifestNote* entry_for(const ManifestNotes& manifest_notes, const std::string& path) {
    const auto it = manifest_notes.find(path);
    return it == manifest_notes.end() ? nullptr : &it->second;
}

// An entry of another shape than this version's, or an empty object.
const nlohmann::ordered_json& json_entry(const ManifestNote* found) {
    // Static, because callers keep the returned reference. Lookups in the empty object find
    // nothing, which leads them to their defaults.
    static const nlohmann::ordered_json empty = nlohmann::ordered_json::object();
    const auto* json = found ? std::get_if<nlohmann::ordered_json>(found) : nullptr;
    return json && json->is_object() ? *json : empty;
}

// A missing member or one that is not a number gives 0, the value for an unknown time. A fraction
// is cut off: 1500.9 becomes 1500.
std::int64_t time_of(const nlohmann::ordered_json& entry, const char* name) {
    auto it = entry.find(name);
    if (it == entry.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return 0;
}

std::string text_of(const nlohmann::ordered_json& entry, const char* name) {
    auto it = entry.find(name);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

IndexNote note_entry(const std::string& path, const nlohmann::ordered_json& entry) {
    IndexNote note;
    note.title = text_of(entry, "title");
    if (note.title.empty()) note.title = file_stem(path);
    note.href = path;
    note.created = text_of(entry, "created");
    note.created_ts = time_of(entry, "created_ts");
    // Pages written before the manifest kept the update time show their
    // creation instead.
    const bool has_updated = entry.contains("updated_ts");
    note.updated = has_updated ? text_of(entry, "updated") : note.created;
    note.updated_ts = has_updated ? time_of(entry, "updated_ts") : note.created_ts;
    // The array is taken over without checking its elements; anything but an array leaves the
    // empty one a note starts with.
    auto tags = entry.find("tags");
    if (tags != entry.end() && tags->is_array()) note.tags = *tags;
    return note;
}

// A record has both times as members, so unlike the JSON overload this one needs no fallback for
// the update time.
IndexNote note_entry(const std::string& path, const ManifestEntry& entry) {
    IndexNote note;
    note.title = entry.title.empty() ? file_stem(path) : entry.title;
    note.href = path;
    note.created = entry.created;
    note.created_ts = entry.created_ts;
    note.updated = entry.updated;
    note.updated_ts = entry.updated_ts;
    note.tags = entry.tags;
    return note;
}

// Each key is lowered once per item instead of in every comparison, then the items are moved back
// in key order. Items with equal keys keep their earlier order, which index_notebooks relies on
// when it sorts twice.
template <typename T, typename Key>
void stable_sort_by_lower(std::vector<T>& items, Key key) {
    std::vector<std::pair<std::u32string, T>> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) keyed.emplace_back(storage::unicode_lower(key(item)), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [sort_key, item] : keyed) items.push_back(std::move(item));
}

}  // namespace

std::vector<std::string> find_note_pages(const fs::path& output_root) {
    std::vector<std::string> pages;
    fs::path notebooks = output_root / "Notebooks";
    std::error_code error;
    // An export without this folder has no pages, which is not an error.
    if (!fs::is_directory(notebooks, error)) return pages;
    // The walk names each entry as the folder's path, "/" and the names
    // below it: the part below the folder is cut from that text, as
    // comparing paths part by part costs more than the walk at 100,000 pages.
    const std::size_t below = notebooks.native().size() + 1;
    // The error code overloads keep the walk from throwing: when it cannot go on, it ends and the
    // pages found up to then are returned.
    for (auto it = fs::recursive_directory_iterator(notebooks, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string& path = it->path().native();
        // The cheap name test comes first, so only names ending in ".html", in lower case, have
        // their file type checked.
        if (path.ends_with(".html") && path.size() > below && it->is_regular_file(error))
            pages.push_back("Notebooks/" + path.substr(below));
    }
    // Folder by folder, as paths compare: "A/x" sorts before "A B/x".
    std::sort(pages.begin(), pages.end(), path_before);
    return pages;
}

std::vector<IndexNotebook> index_notebooks(const std::vector<std::string>& page_paths,
                                           const ManifestNotes& manifest_notes) {
    std::vector<NotebookPages> found;
    // Holds indexes into `found` rather than pointers, which would dangle when the vector grows.
    std::map<std::pair<std::string, std::string>, std::size_t> position;
    // The pages of a notebook come one after another: its key is looked up
    // once for them.
    std::optional<std::size_t> last;
    for (const auto& path : page_paths) {
        // "Notebooks/{notebook}/{page}", or a stack's folder between.
        const std::size_t first = path.find('/');
        const std::size_t second = first == std::string::npos ? first : path.find('/', first + 1);
        // A page directly below "Notebooks", such as "Notebooks/x.html", has no second slash and
        // belongs to no notebook.
        if (second == std::string::npos) continue;
        const std::size_t third = path.find('/', second + 1);
        // "Notebooks/Work/a.html" has no third slash, so "Work" is the notebook and there is no
        // stack. In "Notebooks/Home/Work/a.html", "Home" is the stack and "Work" the notebook;
        // deeper folders count towards that same notebook.
        const std::string_view one = std::string_view(path).substr(first + 1, second - first - 1);
        const std::string_view two =
            third == std::string::npos ? std::string_view() : std::string_view(path).substr(second + 1, third - second - 1);
        const std::string_view stack = third == std::string::npos ? std::string_view() : one;
        const std::string_view notebook = third == std::string::npos ? one : two;
        if (!last || found[*last].folder_stack != stack || found[*last].folder_notebook != notebook) {
            // A notebook can come back after another one: "A/m/x.html" sorts between "A/b.html"
            // and "A/z.html". The map then leads back to the first entry instead of starting a
            // second.
            auto [it, inserted] =
                position.emplace(std::pair{std::string(stack), std::string(notebook)}, found.size());
            if (inserted) found.push_back({it->first.first, it->first.second, {}});
            last = it->second;
        }
        found[*last].paths.push_back(&path);
    }

    std::vector<IndexNotebook> notebooks;
    for (auto& pages : found) {
        // Folder names are the starting values. Each described page may replace them, so the last
        // page that names a notebook or stack decides for the whole notebook.
        nlohmann::ordered_json stack =
            pages.folder_stack.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(pages.folder_stack);
        nlohmann::ordered_json name = pages.folder_notebook;
        IndexNotebook notebook;
        for (const std::string* page : pages.paths) {
            const std::string& path = *page;
            const ManifestNote* described = entry_for(manifest_notes, path);
            if (const auto* entry = described ? std::get_if<ManifestEntry>(described) : nullptr) {
                name = entry->notebook_name;
                stack = entry->notebook_stack ? nlohmann::ordered_json(*entry->notebook_stack)
                                              : nlohmann::ordered_json(nullptr);
                notebook.notes.push_back(note_entry(path, *entry));
                continue;
            }
            const nlohmann::ordered_json& entry = json_entry(described);
            // The manifest keeps the names as stored; folder names are cleaned.
            if (const auto it = entry.find("notebook_name"); it != entry.end()) name = *it;
            if (const auto it = entry.find("notebook_stack"); it != entry.end()) stack = *it;
            notebook.notes.push_back(note_entry(path, entry));
        }
        stable_sort_by_lower(notebook.notes, [](const IndexNote& note) { return file_stem(note.href); });
        // An empty stack text is listed under "Ungrouped" as null is, but `stack` itself keeps the
        // empty text.
        notebook.group =
            stack.is_string() && !stack.get<std::string>().empty() ? stack.get<std::string>() : "Ungrouped";
        notebook.stack = stack.is_string() ? nlohmann::ordered_json(stack.get<std::string>()) : nullptr;
        notebook.name = name.is_string() ? name.get<std::string>() : pages.folder_notebook;
        // Built from the folders on disk, not the manifest's names, so that it stays a prefix of
        // the notes' paths.
        notebook.folder =
            "Notebooks/" + (pages.folder_stack.empty() ? "" : pages.folder_stack + "/") + pages.folder_notebook;
        notebooks.push_back(std::move(notebook));
    }
    // Must come before the sort by group. Work/b, Home/z, Work/a becomes Work/a, Work/b, Home/z
    // here, and the stable sort by group then gives Home/z, Work/a, Work/b.
    stable_sort_by_lower(notebooks, [](const IndexNotebook& notebook) { return notebook.name; });
    // Groups by name, each keeping its notebooks in the order just made.
    stable_sort_by_lower(notebooks, [](const IndexNotebook& notebook) { return notebook.group; });
    return notebooks;
}

std::string escape_json_for_html(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    for (char c : json_text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace larkbox::exports
