#pragma once

// A few words of a note's text around the first place that matches, with
// the matching words marked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/search_terms.h"

namespace larkbox::search {

struct SnippetPart {
    std::string text;
    bool match = false;

    bool operator==(const SnippetPart&) const = default;
};

// The words around the first match in the text, none when nothing in it
// matches. Line breaks and runs of blanks become one blank; "…" stands for
// text left out at either end, and for the rest of a snippet past a few
// hundred bytes. Reads the text one word at a time up to the match.
std::optional<std::vector<SnippetPart>> find_snippet(std::string_view text, const std::vector<SearchTerm>& terms,
                                                     std::size_t words = 24);

// The same, or the text's start when nothing in it matches (the note
// matched by title, tag or file name).
std::vector<SnippetPart> make_snippet(std::string_view text, const std::vector<SearchTerm>& terms,
                                      std::size_t words = 24);

// The snippet as one line with matches in [brackets].
std::string marked_snippet(const std::vector<SnippetPart>& parts);

}  // namespace larkbox::search
