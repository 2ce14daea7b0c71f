#include "search/note_text.h"

#include <array>
#include <string_view>

#include "markup/character_references.h"
#include "markup/html_lexer.h"

namespace larkbox::search {

namespace {

// Tags that end a line when shown; words on either side of them never join.
constexpr std::array<std::string_view, 28> BREAKING_TAGS{
    "address", "article", "blockquote", "br", "dd", "div", "dl", "dt", "en-media", "en-todo",
    "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li",
    "ol", "p", "pre", "section", "table", "td", "th", "tr"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view written, std::string_view lower) {
    if (written.size() != lower.size()) return false;
    for (std::size_t i = 0; i < written.size(); ++i)
        if (ascii_lower(written[i]) != lower[i]) return false;
    return true;
}

bool breaks_words(std::string_view tag) {
    for (std::string_view name : BREAKING_TAGS)
        if (same_name(tag, name)) return true;
    return false;
}

// Every note is read this way when the index is built, so the lexer's
// tokens are used as they come: no tag or attribute is copied.
std::string body_text(std::string_view html) {
    std::string text;
    text.reserve(html.size());
    markup::HtmlLexer lexer(html);
    while (auto token = lexer.next()) {
        switch (token->kind) {
            case markup::HtmlTokenKind::text:
                if (token->source.find('&') == std::string_view::npos)
                    text += token->source;
                else
                    text += markup::decode_character_references(token->source);
                break;
            case markup::HtmlTokenKind::start_tag:
            case markup::HtmlTokenKind::end_tag:
                if (breaks_words(token->name) && !text.empty() && text.back() != '\n') text += '\n';
                break;
            case markup::HtmlTokenKind::ignored:
            case markup::HtmlTokenKind::cut_short:
                break;
        }
    }
    return text;
}

}  // namespace

storage::SearchDocument search_document(const evernote::edam::Note& note) {
    storage::SearchDocument document;
    document.title = note.title;
    document.tags = note.tagNames;
    document.updated = note.updated;
    document.body = body_text(note.content);
    for (const auto& resource : note.resources)
        if (resource.__isset.attributes && resource.attributes.__isset.fileName)
            document.file_names.push_back(resource.attributes.fileName);
    return document;
}

}  // namespace larkbox::search
