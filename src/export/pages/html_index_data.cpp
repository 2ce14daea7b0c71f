#include "export/pages/html_index_data.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "common/json_text.h"
#include "export/pages/link_path.h"
#include "storage/unicode_lower.h"

namespace larkbox::exports {

namespace fs = std::filesystem;

namespace {

struct NotebookPages {
    std::string folder_stack;  // "" when the notebook has no stack folder
    std::string folder_notebook;
    std::vector<std::string> paths;
};

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return segments;
}

std::string file_stem(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return fs::path(name).stem().string();
}

const nlohmann::json& entry_for(const nlohmann::json& manifest_notes, const std::string& path) {
    static const nlohmann::json empty = nlohmann::json::object();
    if (!manifest_notes.is_object()) return empty;
    auto it = manifest_notes.find(path);
    if (it == manifest_notes.end() || !it->is_object()) return empty;
    return *it;
}

nlohmann::ordered_json note_entry(const std::string& path, const nlohmann::json& entry) {
    nlohmann::ordered_json note;
    auto title = entry.find("title");
    bool has_title = title != entry.end() && title->is_string() && !title->get<std::string>().empty();
    note["title"] = has_title ? title->get<std::string>() : file_stem(path);
    note["href"] = path;
    note["url"] = percent_encode_path(path);
    auto created = entry.find("created");
    note["created"] = created != entry.end() && created->is_string() ? created->get<std::string>() : "";
    auto created_ts = entry.find("created_ts");
    std::int64_t ts = 0;
    if (created_ts != entry.end() && created_ts->is_number_integer()) ts = created_ts->get<std::int64_t>();
    if (created_ts != entry.end() && created_ts->is_number_float())
        ts = static_cast<std::int64_t>(created_ts->get<double>());
    note["created_ts"] = ts;
    auto tags = entry.find("tags");
    note["tags"] =
        tags != entry.end() && tags->is_array() ? nlohmann::ordered_json(*tags) : nlohmann::ordered_json::array();
    return note;
}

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
    if (!fs::is_directory(notebooks, error)) return pages;
    for (auto it = fs::recursive_directory_iterator(notebooks, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().string().ends_with(".html") && it->is_regular_file(error)) {
            pages.push_back(path.lexically_relative(output_root).generic_string());
        }
    }
    // Folder by folder, as paths compare: "A/x" sorts before "A B/x".
    std::sort(pages.begin(), pages.end(),
              [](const std::string& a, const std::string& b) { return split_path(a) < split_path(b); });
    return pages;
}

std::string build_html_index_data(const std::vector<std::string>& page_paths, const nlohmann::json& manifest_notes) {
    std::vector<NotebookPages> notebooks;
    std::map<std::pair<std::string, std::string>, std::size_t> position;
    for (const auto& path : page_paths) {
        std::vector<std::string> segments = split_path(path);
        if (segments.size() < 3) continue;
        std::pair<std::string, std::string> key =
            segments.size() == 3 ? std::pair{std::string(), segments[1]} : std::pair{segments[1], segments[2]};
        auto [it, inserted] = position.emplace(key, notebooks.size());
        if (inserted) notebooks.push_back({key.first, key.second, {}});
        notebooks[it->second].paths.push_back(path);
    }

    struct ShownNotebook {
        std::string group;
        nlohmann::ordered_json value;
    };
    std::vector<ShownNotebook> shown;
    for (auto& pages : notebooks) {
        nlohmann::json stack =
            pages.folder_stack.empty() ? nlohmann::json(nullptr) : nlohmann::json(pages.folder_stack);
        nlohmann::json name = pages.folder_notebook;
        std::vector<nlohmann::ordered_json> notes;
        for (const auto& path : pages.paths) {
            const nlohmann::json& entry = entry_for(manifest_notes, path);
            // The manifest keeps the names as stored; folder names are cleaned.
            if (entry.contains("notebook_name")) name = entry["notebook_name"];
            if (entry.contains("notebook_stack")) stack = entry["notebook_stack"];
            notes.push_back(note_entry(path, entry));
        }
        stable_sort_by_lower(
            notes, [](const nlohmann::ordered_json& note) { return file_stem(note["href"].get<std::string>()); });
        std::string group =
            stack.is_string() && !stack.get<std::string>().empty() ? stack.get<std::string>() : "Ungrouped";
        nlohmann::ordered_json value;
        value["stack"] =
            stack.is_string() ? nlohmann::ordered_json(stack.get<std::string>()) : nlohmann::ordered_json(nullptr);
        value["notebook"] = name.is_string() ? name.get<std::string>() : pages.folder_notebook;
        value["notes"] = std::move(notes);
        shown.push_back({group, std::move(value)});
    }
    stable_sort_by_lower(shown,
                         [](const ShownNotebook& notebook) { return notebook.value["notebook"].get<std::string>(); });

    std::vector<std::pair<std::string, nlohmann::ordered_json>> groups;
    for (auto& notebook : shown) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& group) { return group.first == notebook.group; });
        if (it == groups.end()) {
            groups.emplace_back(notebook.group, nlohmann::ordered_json::array());
            it = std::prev(groups.end());
        }
        it->second.push_back(std::move(notebook.value));
    }
    stable_sort_by_lower(groups, [](const auto& group) { return group.first; });

    nlohmann::ordered_json data;
    data["groups"] = nlohmann::ordered_json::array();
    for (auto& [group_name, group_notebooks] : groups) {
        nlohmann::ordered_json group;
        group["name"] = group_name;
        group["notebooks"] = std::move(group_notebooks);
        data["groups"].push_back(std::move(group));
    }
    JsonTextOptions options;
    options.ensure_ascii = false;
    return dump_json_text(data, options);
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
