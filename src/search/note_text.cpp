/*
 * Flattens a note into the plain fields the index stores. ENML bodies and recognition XML both go
 * through the HTML lexer token by token: body_text keeps the text, breaks lines at block tags and
 * gathers to-do and encryption flags on the way, while recognized_words keeps just the readings of
 * each place. search_document joins these with the note's metadata, and both the index build and
 * the snippets use its result, so a change here affects what is found and what is shown.
 */
#include "search/note_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "markup/character_references.h"
#include "markup/html_lexer.h"

namespace larkbox::search {

namespace {

// Tags that end a line when shown; words on either side of them never join.
constexpr std::array<std::string_view, 28> BREAKING_TAGS{
    "address", "article", "blockquote", "br",      "dd",    "div", "dl", "dt",     "en-media", "en-todo",
    "footer",  "h1",      "h2",         "h3",      "h4",    "h5",  "h6", "header", "hr",       "li",
    "ol",      "p",       "pre",        "section", "table", "td",  "th", "tr"};

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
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

// The first attribute called checked decides. Without a value, or with one other than true, the
// box counts as open.
bool is_checked(const markup::HtmlLexedToken& tag) {
    for (const auto& attribute : tag.attributes)
        if (same_name(attribute.name, "checked")) return attribute.value && same_name(*attribute.value, "true");
    return false;
}

// Most text has no ampersand, and then the decoder and its temporary string are skipped.
void append_text(std::string& text, std::string_view source) {
    if (source.find('&') == std::string_view::npos)
        text += source;
    else
        text += markup::decode_character_references(source);
}

// Every note is read this way when the index is built, so the lexer's
// tokens are used as they come: no tag or attribute is copied.
std::string body_text(std::string_view html, std::int64_t& flags) {
    std::string text;
    // A line break replaces a whole tag, so the text seldom outgrows the markup and one allocation
    // is usually enough.
    text.reserve(html.size());
    markup::HtmlLexer lexer(html);
    while (auto token = lexer.next()) {
        switch (token->kind) {
            case markup::HtmlTokenKind::text: append_text(text, token->source); break;
            case markup::HtmlTokenKind::start_tag:
                if (same_name(token->name, "en-todo"))
                    flags |= is_checked(*token) ? storage::SEARCH_FLAG_DONE_TODO : storage::SEARCH_FLAG_OPEN_TODO;
                else if (same_name(token->name, "en-crypt"))
                    flags |= storage::SEARCH_FLAG_ENCRYPTED;
                [[fallthrough]];
            case markup::HtmlTokenKind::end_tag:
                // Breaks never pile up or lead the text: a div with "one" followed by a div with
                // "two" gives "one", a break, "two", a break. Inline tags add nothing, so a word
                // that is partly bold stays whole.
                if (breaks_words(token->name) && !text.empty() && text.back() != '\n') text += '\n';
                break;
            case markup::HtmlTokenKind::ignored:
            case markup::HtmlTokenKind::cut_short: break;
        }
    }
    return text;
}

// The words of a recognition index (<recoIndex><item><t w="..">word</t>..):
// every reading the service offers for each place, each once, a line per
// place.
std::string recognized_words(std::string_view xml) {
    std::string text;
    std::string line;
    std::vector<std::string> readings;
    bool in_reading = false;
    markup::HtmlLexer lexer(xml);
    // Closes one place. A place without readings adds no blank line, and clearing the list lets
    // the next place repeat a word.
    const auto end_place = [&] {
        if (!text.empty() && !line.empty()) text += '\n';
        text += line;
        line.clear();
        readings.clear();
    };
    std::string reading;
    while (auto token = lexer.next()) {
        if (token->kind == markup::HtmlTokenKind::start_tag && same_name(token->name, "t")) {
            // A self-closing tag has no end tag to switch this off, so text after it would be
            // taken for a reading.
            in_reading = !token->self_closing;
            reading.clear();
        } else if (token->kind == markup::HtmlTokenKind::end_tag && same_name(token->name, "t")) {
            in_reading = false;
            // Readings cat, cot and cat again in one place give the line "cat cot".
            if (!reading.empty() && std::find(readings.begin(), readings.end(), reading) == readings.end()) {
                if (!line.empty()) line += ' ';
                line += reading;
                readings.push_back(reading);
            }
        } else if (token->kind == markup::HtmlTokenKind::end_tag && same_name(token->name, "item")) {
            end_place();
        } else if (token->kind == markup::HtmlTokenKind::text && in_reading) {
            // Appended rather than assigned, as one reading may arrive in several text tokens.
            append_text(reading, token->source);
        }
    }
    // Flushes readings that no closing item tag followed, as in XML that is cut short; otherwise
    // the line is empty and this changes nothing.
    end_place();
    return text;
}

}  // namespace

std::vector<storage::RecognizedText> recognized_texts(const evernote::edam::Note& note) {
    std::vector<storage::RecognizedText> texts;
    for (const auto& resource : note.resources) {
        if (!resource.__isset.recognition || !resource.recognition.__isset.body) continue;
        std::string words = recognized_words(resource.recognition.body);
        if (words.empty()) continue;
        // A file name that is set but empty counts as none, and the MIME type labels the words
        // instead.
        const bool named = resource.__isset.attributes && resource.attributes.__isset.fileName &&
                           !resource.attributes.fileName.empty();
        texts.push_back({named ? resource.attributes.fileName : resource.mime, std::move(words)});
    }
    return texts;
}

std::string html_text(std::string_view html) {
    // body_text needs somewhere to put its flags; a caller who wants just the text has no use for
    // them.
    std::int64_t flags = 0;
    return body_text(html, flags);
}

storage::SearchDocument search_document(const evernote::edam::Note& note) {
    storage::SearchDocument document;
    document.title = note.title;
    document.tags = note.tagNames;
    document.created = note.created;
    document.updated = note.updated;
    document.body = body_text(note.content, document.flags);
    for (const auto& resource : note.resources) {
        if (resource.__isset.attributes && resource.attributes.__isset.fileName)
            document.file_names.push_back(resource.attributes.fileName);
        if (resource.__isset.mime) document.mime_types.push_back(resource.mime);
    }
    document.recognition = recognized_texts(note);
    // Thrift leaves unset optional fields at their defaults, so each is copied only when marked as
    // set; otherwise the document keeps its own initial value.
    if (note.__isset.attributes) {
        const auto& attributes = note.attributes;
        if (attributes.__isset.source) document.source = attributes.source;
        if (attributes.__isset.author) document.author = attributes.author;
        if (attributes.__isset.sourceURL) document.source_url = attributes.sourceURL;
        if (attributes.__isset.reminderOrder) document.reminder_order = attributes.reminderOrder;
        if (attributes.__isset.reminderTime) document.reminder_time = attributes.reminderTime;
        if (attributes.__isset.reminderDoneTime) document.reminder_done_time = attributes.reminderDoneTime;
    }
    return document;
}

}  // namespace larkbox::search
