/*
 * Reads an element's inline style, lang attributes and class for what marks it as code, a check
 * list or struck-through text. style_declarations parses the style afresh on each call and strips
 * leading dashes, so one lookup serves the one-dash and the two-dash spelling of a property.
 * style_flag answers the three yes/no properties, while is_struck_through and code_language walk
 * the declarations themselves.
 */
#include "markup/enml_styles.h"

#include <string_view>

#include "common/unicode_text.h"

namespace larkbox::markup {

namespace {

struct Declaration {
    std::string name;  // lower case, leading dashes removed
    std::string value;
};

std::vector<Declaration> style_declarations(const HtmlAttributes& attributes) {
    std::vector<Declaration> declarations;
    const std::string style = attribute_value(attributes, "style");
    std::string_view rest = style;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = ascii_lower(strip_ascii_space(item.substr(0, colon)));
        // A name of dashes alone finds no other character and is erased whole.
        name.erase(0, name.find_first_not_of('-'));
        declarations.push_back({std::move(name), std::string(strip_ascii_space(item.substr(colon + 1)))});
    }
    return declarations;
}

bool style_flag(const HtmlAttributes& attributes, std::string_view name) {
    for (const Declaration& d : style_declarations(attributes)) {
        if (d.name == name) return ascii_lower(d.value) == "true";
    }
    return false;
}

}  // namespace

bool is_code_block(const HtmlAttributes& attributes) { return style_flag(attributes, "en-codeblock"); }

bool is_todo_list(const HtmlAttributes& attributes) { return style_flag(attributes, "en-todo"); }

bool is_checked_item(const HtmlAttributes& attributes) { return style_flag(attributes, "en-checked"); }

bool is_struck_through(const HtmlAttributes& attributes) {
    for (const Declaration& d : style_declarations(attributes)) {
        // The property can name several lines at once, as in "underline line-through", so the
        // value is searched, not compared.
        if ((d.name == "text-decoration" || d.name == "text-decoration-line") &&
            ascii_lower(d.value).find("line-through") != std::string::npos)
            return true;
    }
    return false;
}

std::string code_language(const HtmlAttributes& attributes) {
    for (const Declaration& d : style_declarations(attributes)) {
        if (d.name.starts_with("en-") && d.name.ends_with("language") && !d.value.empty()) return d.value;
    }
    for (const char* name : {"lang", "data-lang", "data-language"}) {
        if (std::string value(strip_ascii_space(attribute_value(attributes, name))); !value.empty()) return value;
    }
    const std::string classes = attribute_value(attributes, "class");
    std::string_view rest = classes;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\n\r\f");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::string_view word = rest.substr(0, rest.find_first_of(" \t\n\r\f"));
        rest.remove_prefix(word.size());
        for (std::string_view lead : {"language-", "lang-"}) {
            // The lead matches in any case and needs something after it: "hljs Language-cpp" gives
            // "cpp", a bare "lang-" is passed over.
            if (word.size() > lead.size() && ascii_lower(word.substr(0, lead.size())) == lead)
                return std::string(word.substr(lead.size()));
        }
    }
    return {};
}

}  // namespace larkbox::markup
