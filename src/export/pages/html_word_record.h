#pragma once

// Which pages the index page's word parts were made from. A run that finds
// a page as the record saw it (same size, file, change and modification
// times) takes that page's words from the earlier parts instead of reading
// the page again, so that a run after a few changes reads a few pages. The
// record is saved after the parts it describes and names each part by its
// digest: parts written by a run that stopped before saving the record, or
// changed by hand, no longer match, and the run then reads every page.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "export/pages/html_index_data.h"
#include "export/pages/html_word_index.h"
#include "export/tree/export_tree.h"

namespace larkbox::exports {

inline constexpr const char* WORD_RECORD_FILE = ".export-state-index-words.json";

// A page file as the record saw it when its words were taken.
struct PageStamp {
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const PageStamp&) const = default;
};

// The note's own text on its page: what follows the header (title, tags
// and notebook are listed apart), without markup. A page that cannot be
// read adds no words; the index lists it all the same.
std::string page_text(const std::filesystem::path& page);

// A file changed again within the same tick of its file system's clock
// (2 seconds on some) may keep its stamp.
inline constexpr std::chrono::seconds PAGE_SETTLING_TIME{2};

struct GatheredWords {
    // In the pages' order, for save_word_record.
    std::vector<std::optional<PageStamp>> stamps;
    std::size_t pages_read = 0;
    // The parts a usable record named.
    std::optional<std::vector<PageWordIndex::EarlierPart>> earlier_parts;
};

// Adds the words of every page of `notebooks` to `words`, numbered in their
// order: those of pages the record in `root` saw as they are now come from
// its parts, the others are read, on the pool's workers when given. A page
// changed at or after `settled_before` gets no stamp: the next run reads it
// again.
GatheredWords gather_page_words(const std::filesystem::path& root, const std::vector<IndexNotebook>& notebooks,
                                PageWordIndex& words,
                                std::chrono::system_clock::time_point settled_before = std::chrono::system_clock::now() -
                                                                                      PAGE_SETTLING_TIME,
                                ThreadPool* pool = nullptr);

// Saves the record of the parts just written from those pages, unless they
// are those the earlier record named.
void save_word_record(const std::filesystem::path& root, const std::vector<IndexNotebook>& notebooks,
                      const GatheredWords& gathered, const PageWordIndex::Written& parts,
                      ExportAccess access = ExportAccess::owner_only);

}  // namespace larkbox::exports
