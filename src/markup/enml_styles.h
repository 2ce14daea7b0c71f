#pragma once

// What the note editors record in an element's style and class: code
// blocks with their language, and check lists whose items keep their state.

#include <string>

#include "markup/html_tokenizer.h"

namespace larkbox::markup {

// A code block of the editors: "-en-codeblock: true" (the older editors
// wrote one leading dash, the newer two).
bool is_code_block(const HtmlAttributes& attributes);
// The language of a code block or of <pre>/<code>: an "en-...language"
// style property, a lang attribute, or a "language-" / "lang-" class; ""
// when none is given.
std::string code_language(const HtmlAttributes& attributes);
// A list whose items are to-do boxes ("--en-todo: true"), and the state of
// one of its items ("--en-checked: true").
bool is_todo_list(const HtmlAttributes& attributes);
bool is_checked_item(const HtmlAttributes& attributes);
// Text struck through by its style: "text-decoration" or
// "text-decoration-line" naming "line-through".
bool is_struck_through(const HtmlAttributes& attributes);

}  // namespace larkbox::markup
