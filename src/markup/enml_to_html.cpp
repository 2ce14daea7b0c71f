#include "markup/enml_to_html.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "markup/html_escape.h"
#include "markup/html_lexer.h"
#include "markup/unsafe_markup_filter.h"

namespace larkbox::markup {

namespace {

// Non-ASCII bytes count as word characters: names in any script continue a word.
bool is_word_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == '_' || (c >= '0' && c <= '9') || is_ascii_alpha(c);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first start of `tag_open` (lower case, like "<en-note") at or after
// `from` that is not followed by a word character.
std::size_t find_tag_start(std::string_view text, std::string_view tag_open, std::size_t from) {
    std::size_t at = from;
    while ((at = find_ascii_ci(text, tag_open, at)) != std::string_view::npos) {
        std::size_t after = at + tag_open.size();
        if (after >= text.size() || !is_word_char(text[after])) return at;
        at = after;
    }
    return std::string_view::npos;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

// The quoted value of the first `name = '...'` in the attribute text whose
// value satisfies `accept`, or "" when there is none.
template <typename Accept>
std::string quoted_attribute(std::string_view attrs, std::string_view name, Accept accept) {
    std::size_t at = 0;
    while ((at = find_ascii_ci(attrs, name, at)) != std::string_view::npos) {
        std::size_t start = at;
        at += name.size();
        if (start > 0 && is_word_char(attrs[start - 1])) continue;
        std::size_t pos = skip_spaces(attrs, at);
        if (pos >= attrs.size() || attrs[pos] != '=') continue;
        pos = skip_spaces(attrs, pos + 1);
        if (pos >= attrs.size() || (attrs[pos] != '"' && attrs[pos] != '\'')) continue;
        std::size_t value_start = ++pos;
        while (pos < attrs.size() && accept(attrs[pos])) ++pos;
        if (pos == value_start || pos >= attrs.size() || (attrs[pos] != '"' && attrs[pos] != '\'')) continue;
        return std::string(attrs.substr(value_start, pos - value_start));
    }
    return {};
}

// Every start tag that begins with `tag_open` (lower case, like "<en-media")
// replaced by what `render` makes of its attribute text.
template <typename Render>
std::string replace_tags(const std::string& body, std::string_view tag_open, Render render) {
    std::string replaced;
    replaced.reserve(body.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t at = find_tag_start(body, tag_open, pos);
        std::size_t gt = at == std::string::npos ? std::string::npos : body.find('>', at);
        if (gt == std::string::npos) break;
        replaced.append(body, pos, at - pos);
        std::size_t attrs_start = at + tag_open.size();
        replaced += render(std::string_view(body).substr(attrs_start, gt - attrs_start));
        pos = gt + 1;
    }
    replaced.append(body, pos);
    return replaced;
}

}  // namespace

std::string strip_enml_wrappers(const std::optional<std::string>& enml) {
    std::string text(strip_unicode_space(enml.value_or("")));
    if (text.empty()) return {};
    if (find_ascii_ci(std::string_view(text).substr(0, 5), "<?xml") == 0) {
        std::size_t gt = text.find('>');
        if (gt != std::string::npos && gt >= 6 && text[gt - 1] == '?') {
            text = std::string(strip_unicode_space(std::string_view(text).substr(gt + 1)));
        }
    }
    std::string without_doctypes;
    without_doctypes.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t at = find_ascii_ci(text, "<!doctype", pos);
        std::size_t gt = at == std::string::npos ? std::string::npos : text.find('>', at);
        if (gt == std::string::npos) break;
        without_doctypes.append(text, pos, at - pos);
        pos = gt + 1;
    }
    without_doctypes.append(text, pos);
    return std::string(strip_unicode_space(without_doctypes));
}

namespace {

std::string extract_en_note_body(std::string_view enml) {
    std::size_t start = find_tag_start(enml, "<en-note", 0);
    if (start == std::string_view::npos) return std::string(enml);
    std::size_t gt = enml.find('>', start);
    if (gt == std::string_view::npos) return std::string(enml);
    std::size_t end = rfind_ascii_ci(enml, "</en-note>", gt + 1);
    if (end == std::string_view::npos) return std::string(enml);
    return std::string(strip_unicode_space(enml.substr(gt + 1, end - gt - 1)));
}

// Replaces the note's en-media tags one after another, remembering how
// often each hash was referenced so far.
class MediaRenderer {
public:
    explicit MediaRenderer(const MediaMap& media) : media_(media) {}

    // `attrs` is the attribute text of one en-media tag.
    std::string render(std::string_view attrs) {
        const std::string hash = ascii_lower(quoted_attribute(attrs, "hash", is_hex_digit));
        const std::string type = ascii_lower(
            strip_unicode_space(quoted_attribute(attrs, "type", [](char c) { return c != '"' && c != '\''; })));
        const auto links = media_.find(hash);
        if (links == media_.end() || links->second.empty()) return {};
        // References beyond the resources of that hash repeat the last one.
        std::size_t& seen = references_[hash];
        const MediaLink& link = links->second[std::min(seen, links->second.size() - 1)];
        ++seen;
        linked_.insert(link.path);
        if (type.starts_with("image/")) return "<img src=\"" + escape_html(link.path, true) + "\" />";
        return "<a href=\"" + escape_html(link.path, true) + "\">" + escape_html(link.name, false) + "</a>";
    }

    std::set<std::string> take_linked() { return std::move(linked_); }

private:
    const MediaMap& media_;
    std::map<std::string, std::size_t> references_;
    std::set<std::string> linked_;
};

// A to-do box as a checkbox that keeps its state and cannot be changed.
std::string render_en_todo(std::string_view attrs) {
    const bool checked =
        ascii_lower(quoted_attribute(attrs, "checked", [](char c) { return c != '"' && c != '\''; })) == "true";
    return checked ? "<input type=\"checkbox\" disabled checked />" : "<input type=\"checkbox\" disabled />";
}

}  // namespace

HtmlBody render_enml_body(const std::string& enml, const MediaMap& media) {
    std::string body = extract_en_note_body(strip_enml_wrappers(enml));
    MediaRenderer renderer(media);
    body = replace_tags(body, "<en-media", [&](std::string_view attrs) { return renderer.render(attrs); });
    body = replace_tags(body, "<en-todo", render_en_todo);
    return {std::string(strip_unicode_space(drop_unsafe_markup(body))), renderer.take_linked()};
}

std::string enml_to_html_body(const std::string& enml, const MediaMap& media) {
    return render_enml_body(enml, media).html;
}

}  // namespace larkbox::markup
