#pragma once

// What a note offers to search: its title, tags, the words of its text
// (ENML without its markup) and its attachments' file names.

#include "edam_types.h"
#include "storage/search_index.h"

namespace larkbox::search {

storage::SearchDocument search_document(const evernote::edam::Note& note);

}  // namespace larkbox::search
