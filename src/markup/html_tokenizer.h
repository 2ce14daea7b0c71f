#pragma once

// Reports the tags and text of HTML to a handler: tag and attribute names in
// lower case, attribute values and text with every character reference
// decoded, a self-closing tag as a start tag followed by its end tag.
// Comments, declarations and processing instructions are not reported; nor
// is a tag that the input ends inside of.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkbox::markup {

using HtmlAttributes = std::vector<std::pair<std::string, std::string>>;

class HtmlTokenHandler {
public:
    virtual ~HtmlTokenHandler() = default;
    virtual void on_start_tag(const std::string& tag, const HtmlAttributes& attributes) = 0;
    virtual void on_end_tag(const std::string& tag) = 0;
    virtual void on_text(const std::string& text) = 0;
};

void tokenize_html(std::string_view html, HtmlTokenHandler& handler);

// The value of the first attribute of that name, "" when there is none.
std::string attribute_value(const HtmlAttributes& attributes, std::string_view name);

}  // namespace larkbox::markup
