#pragma once

// The pages' style sheets, script and markup, the files of assets/ compiled
// in byte for byte (cmake/EmbedFiles.cmake). Each ends with a line feed.

#include <string_view>

namespace larkbox::exports {

// Every note page's style sheet; the index page starts with it too.
std::string_view note_page_css();

std::string_view index_page_css();
// The index page's visible part, before its data and script.
std::string_view index_page_body_html();
// Splits search text into words as the export's word index does and reads
// the index's parts; defines LarkboxIndexWords for the page script.
std::string_view index_page_words_js();
// Builds the index from the page's data element. Every text from the data
// goes in through textContent or attribute properties, never as markup.
std::string_view index_page_js();

}  // namespace larkbox::exports
