#pragma once

// Note pages open in a browser, and a note's markup is the account's own
// text: whatever could run there as script is taken out. ENML never allows
// any of it, so genuine notes pass unchanged apart from comments.

#include <string>
#include <string_view>

namespace larkbox::markup {

// Drops script, style and the other elements whose content a browser reads
// as raw text (with that content), frames, objects and the elements that
// redirect or refresh the page; event-handler attributes; attributes whose
// value is a javascript: or vbscript: address; comments and declarations;
// a tag that the markup ends inside of. Everything else is copied as written.
std::string drop_unsafe_markup(std::string_view html);

}  // namespace larkbox::markup
