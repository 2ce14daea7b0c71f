#pragma once

// The form in which text enters the search index and the search terms.
// SQLite's unicode61 tokenizer takes a run of Chinese, Japanese or Korean
// characters as one token, since those scripts put no blanks between words;
// a search for a word inside such a run would then never match. Writing
// each of those characters as a token of its own, both in indexed text and
// in the terms, lets a word of any length match as a phrase of characters,
// at a size cost far below that of an index of character trigrams.

#include <string>
#include <string_view>

namespace larkbox::storage {

// Whether the code point belongs to the scripts written without blanks
// between words (Han, kana, Hangul and their compatibility forms).
bool is_unspaced_script(char32_t code_point);

// The text with a blank on either side of every such character; other
// text is copied unchanged. Ill-formed UTF-8 is copied as it is.
std::string spaced_for_index(std::string_view text);

}  // namespace larkbox::storage
