/*
 * Drives a handler over HTML in source order: a text token becomes one call, a tag becomes a start
 * call, an end call or both. Names are lowered and references decoded here, so a handler can
 * compare names directly and must not decode a value again.
 */
#include "markup/html_tokenizer.h"

#include "common/unicode_text.h"
#include "markup/character_references.h"
#include "markup/html_lexer.h"

namespace larkbox::markup {

void tokenize_html(std::string_view html, HtmlTokenHandler& handler) {
    HtmlLexer lexer(html);
    while (auto token = lexer.next()) {
        switch (token->kind) {
            case HtmlTokenKind::text: handler.on_text(decode_character_references(token->source)); break;
            case HtmlTokenKind::start_tag: {
                std::string tag = ascii_lower(token->name);
                HtmlAttributes attributes;
                attributes.reserve(token->attributes.size());
                for (const auto& attribute : token->attributes) {
                    attributes.emplace_back(ascii_lower(attribute.name),
                                            attribute.value ? decode_character_references(*attribute.value)
                                                            : std::string());
                }
                handler.on_start_tag(tag, attributes);
                // A handler that counts open elements stays balanced, as "<br/>" gives it both
                // calls.
                if (token->self_closing) handler.on_end_tag(tag);
                break;
            }
            case HtmlTokenKind::end_tag: handler.on_end_tag(ascii_lower(token->name)); break;
            case HtmlTokenKind::ignored:
            case HtmlTokenKind::cut_short: break;
        }
    }
}

std::string attribute_value(const HtmlAttributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes) {
        if (key == name) return value;
    }
    // An attribute written without a value also reads as "", so the two cases look the same to the
    // caller.
    return {};
}

}  // namespace larkbox::markup
