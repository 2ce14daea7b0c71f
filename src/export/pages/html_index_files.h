#pragma once

// The index page of an HTML export and the data it loads in parts: the page
// holds the notebooks and the notes of its first screen; the notes follow
// in chunks, the word index in parts by first character, each a script
// that registers its data with the page, loaded when a view needs it.
// Pages opened from disk may load scripts but not fetch files.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "common/thread_pool.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_word_index.h"
#include "export/tree/export_tree.h"

namespace larkbox::exports {

inline constexpr const char* INDEX_DATA_FOLDER = "index-data";
// Notes per chunk file: a notebook's view loads the chunks of its notes.
inline constexpr std::size_t INDEX_CHUNK_NOTES = 2000;
// The first screen lists this many notes, newest first.
inline constexpr std::size_t INDEX_PAGE_SIZE = 20;

// Writes "index.html" into `root`, and its data parts into INDEX_DATA_FOLDER
// there; notes are numbered in the order of `notebooks`, as `words` knows
// them. Returns every file written, the page last; the word parts written
// also go to `word_parts` when given. The notes' chunks are made on the
// pool's workers when given.
std::vector<std::filesystem::path> write_html_index_files(const std::filesystem::path& root,
                                                          const std::vector<IndexNotebook>& notebooks,
                                                          PageWordIndex& words,
                                                          ExportAccess access = ExportAccess::owner_only,
                                                          PageWordIndex::Written* word_parts = nullptr,
                                                          ThreadPool* pool = nullptr);

}  // namespace larkbox::exports
