#include "markup/unsafe_markup_filter.h"

#include <algorithm>
#include <array>

#include "common/unicode_text.h"
#include "markup/character_references.h"
#include "markup/html_lexer.h"

namespace larkbox::markup {

namespace {

using namespace std::string_view_literals;

// A browser reads these elements' content as raw text up to the end tag, so
// the content goes with them; otherwise an attribute value inside could end
// the element in the browser's view while it looked like a value here.
constexpr std::array RAW_TEXT_ELEMENTS{"script"sv,   "style"sv,    "iframe"sv, "noembed"sv,
                                       "noframes"sv, "noscript"sv, "xmp"sv};

// Tags dropped on their own; their content stays and is filtered as usual.
// textarea, title and plaintext would switch a browser to reading text, and
// the animation elements can set an address to script.
constexpr std::array DROPPED_TAGS{"frame"sv,  "frameset"sv, "object"sv,        "embed"sv,
                                  "applet"sv, "base"sv,     "meta"sv,          "link"sv,
                                  "param"sv,  "textarea"sv, "title"sv,         "plaintext"sv,
                                  "portal"sv, "animate"sv,  "animatemotion"sv, "animatetransform"sv,
                                  "set"sv,    "handler"sv,  "listener"sv};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_script_address(std::string_view raw_value) {
    // Browsers ignore white space and control characters inside the scheme
    // ("java\tscript:") and decode references first ("&#106;avascript:").
    std::string compact;
    for (char c : decode_character_references(raw_value)) {
        if (static_cast<unsigned char>(c) > 0x20) compact += c;
        if (compact.size() >= 11) break;
    }
    compact = ascii_lower(compact);
    return compact.starts_with("javascript:") || compact.starts_with("vbscript:");
}

bool is_unsafe_attribute(const HtmlLexedAttribute& attribute) {
    std::string name = ascii_lower(attribute.name);
    if (name.starts_with("on") || name == "srcdoc" || name == "formaction") return true;
    return attribute.value && is_script_address(*attribute.value);
}

void append_start_tag(std::string& out, const HtmlLexedToken& token) {
    bool clean = std::none_of(token.attributes.begin(), token.attributes.end(), is_unsafe_attribute);
    if (clean) {
        out += token.source;
        return;
    }
    out += '<';
    out += token.name;
    for (const auto& attribute : token.attributes) {
        if (is_unsafe_attribute(attribute)) continue;
        out += ' ';
        out += attribute.source;
    }
    out += token.self_closing ? " />" : ">";
}

// Position of the end tag that closes a raw-text element, or the end.
std::size_t raw_text_end(std::string_view html, std::size_t from, std::string_view name) {
    std::string needle = "</" + std::string(name);
    std::size_t at = from;
    while ((at = find_ascii_ci(html, needle, at)) != std::string_view::npos) {
        std::size_t after = at + needle.size();
        if (after >= html.size() || is_html_space(html[after]) || html[after] == '/' || html[after] == '>') return at;
        at = after;
    }
    return html.size();
}

}  // namespace

std::string drop_unsafe_markup(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    HtmlLexer lexer(html);
    while (auto token = lexer.next()) {
        switch (token->kind) {
            case HtmlTokenKind::text: out += token->source; break;
            case HtmlTokenKind::start_tag: {
                std::string name = ascii_lower(token->name);
                if (contains(RAW_TEXT_ELEMENTS, name)) {
                    lexer.seek(raw_text_end(html, lexer.position(), name));
                    lexer.next();  // the end tag itself
                } else if (!contains(DROPPED_TAGS, name)) {
                    append_start_tag(out, *token);
                }
                break;
            }
            case HtmlTokenKind::end_tag: {
                std::string name = ascii_lower(token->name);
                if (!contains(RAW_TEXT_ELEMENTS, name) && !contains(DROPPED_TAGS, name)) out += token->source;
                break;
            }
            case HtmlTokenKind::ignored:
            case HtmlTokenKind::cut_short: break;
        }
    }
    return out;
}

}  // namespace larkbox::markup
