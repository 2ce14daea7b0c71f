/*
 * Writes notebook names to the log and, when asked, the titles of their notes and of the trash.
 * Notebooks and titles are sorted by their lower-cased form before anything is printed. The
 * notebook filter and the list-all flag act separately: the filter narrows which notebooks appear
 * and turns on their titles, while the flag turns on titles and adds the trash at the end.
 */
#include "storage/note_lister.h"

#include <algorithm>
#include <vector>

#include "common/log.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/unicode_lower.h"

namespace larkbox::storage {

namespace {

Logger logger() { return get_logger("note_lister"); }

template <typename Item, typename Key>
void sort_lower_case(std::vector<Item>& items, Key key) {
    // Items that differ only in case compare equal and keep the order they came in.
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item& a, const Item& b) { return unicode_lower(key(a)) < unicode_lower(key(b)); });
}

std::vector<std::string> sorted_titles(std::vector<std::string> titles) {
    sort_lower_case(titles, [](const std::string& title) -> const std::string& { return title; });
    return titles;
}

void log_titles(const std::vector<std::string>& titles) {
    for (const std::string& title : titles) logger().info("- '{}'", title);
}

}  // namespace

void NoteLister::list_notebooks() const {
    std::vector<evernote::edam::Notebook> notebooks;
    for (auto& notebook : storage_.notebooks().iter_notebooks()) notebooks.push_back(std::move(notebook));
    sort_lower_case(notebooks, [](const auto& notebook) -> const std::string& { return notebook.name; });

    logger().info("Listing notebooks in database...");
    logger().info("---");
    const NoteStorage notes = storage_.notes();
    for (const auto& notebook : notebooks) {
        // The match is exact, case included; a name that fits nothing prints no notebook line.
        if (notebook_ && *notebook_ != notebook.name) continue;
        logger().info("{}", notebook.name);
        if (is_list_all_ || notebook_) log_titles(sorted_titles(notes.note_titles(notebook.guid)));
    }

    if (!is_list_all_) return;
    const std::vector<std::string> trash = sorted_titles(notes.trash_titles());
    if (trash.empty()) return;
    logger().info("---");
    logger().info("Trash");
    log_titles(trash);
}

}  // namespace larkbox::storage
