#pragma once

// What a note offers to search: its title, tags, the words of its text
// (ENML without its markup), its attachments' file names and the words the
// service recognized in them, and the facts search terms ask about.

#include "edam_types.h"
#include "storage/search_index.h"

namespace larkbox::search {

storage::SearchDocument search_document(const evernote::edam::Note& note);

// The recognized words of each attachment that has any, a line per place.
std::vector<storage::RecognizedText> recognized_texts(const evernote::edam::Note& note);

}  // namespace larkbox::search
