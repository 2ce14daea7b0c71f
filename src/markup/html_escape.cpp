/*
 * Escapes text in a single pass, so an "&" it writes is not escaped again, while a reference
 * already in the text gets its "&" escaped.
 */
#include "markup/html_escape.h"

namespace larkbox::markup {

std::string escape_html(std::string_view text, bool quote) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quote ? "&quot;" : "\""; break;
            case '\'': out += quote ? "&#x27;" : "'"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace larkbox::markup
