/*
 * Joins style sheets, body markup, index data and scripts into the text of one HTML page, adding
 * the data as given, without escaping it.
 */
#include "export/pages/html_index_page.h"

#include "export/pages/page_assets.h"

namespace larkbox::exports {

std::string render_html_index_page(std::string_view escaped_data) {
    std::string page;
    page.reserve(escaped_data.size() + 24 * 1024);
    page += "<!doctype html>\n<html>\n<head>\n";
    page += "  <meta charset=\"utf-8\" />\n";
    page += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n";
    page += "  <title>Exported Notes</title>\n";
    page += "  <style>\n";
    page += note_page_css();
    page += "\n";
    page += index_page_css();
    page += "  </style>\n</head>\n";
    page += index_page_body_html();
    // The JSON type keeps the browser from running this element as a script, and its place before
    // the scripts means it is parsed when they start.
    page += "  <script id=\"data\" type=\"application/json\">";
    page += escaped_data;
    page += "</script>\n  <script>\n";
    page += index_page_words_js();
    page += index_page_js();
    page += "  </script>\n</body>\n</html>\n";
    return page;
}

}  // namespace larkbox::exports
