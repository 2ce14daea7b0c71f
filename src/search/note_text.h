#pragma once

// What a note offers to search: its title, tags, the words of its text
// (ENML without its markup), its attachments' file names and the words the
// service recognized in them, and the facts search terms ask about.

#include <string>
#include <string_view>

#include "edam_types.h"
#include "storage/search_index.h"

namespace larkbox::search {

storage::SearchDocument search_document(const evernote::edam::Note& note);

// The text of an ENML or HTML body without its markup, a line where a block
// ends, as the index reads it.
std::string html_text(std::string_view html);

// The recognized words of each attachment that has any, a line per place.
std::vector<storage::RecognizedText> recognized_texts(const evernote::edam::Note& note);

}  // namespace larkbox::search
