#pragma once

// The page's search results. Snippets travel as parts, the marked words
// apart from the rest, so that the page sets every piece of note text as
// text and never as markup.

#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "search/note_search.h"

namespace larkbox::desktop {

// One map per match: guid, title, notebook, stack, trash, updated (the
// date as exports show it), tags, snippet ([{text, match}]) and page: the
// file address of the note's HTML page in the first export folder that has
// one (the earlier folders win), or null when no export holds a page for it.
nlohmann::json search_result_list(const std::vector<search::SearchResult>& results,
                                  const std::vector<std::filesystem::path>& export_folders);

}  // namespace larkbox::desktop
