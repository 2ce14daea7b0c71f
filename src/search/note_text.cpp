#include "search/note_text.h"

#include <array>
#include <string_view>

#include "export/html_tokenizer.h"

namespace larkbox::search {

namespace {

// Tags that end a line when shown; words on either side of them never join.
constexpr std::array<std::string_view, 28> BREAKING_TAGS{
    "address", "article", "blockquote", "br", "dd", "div", "dl", "dt", "en-media", "en-todo",
    "footer", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li",
    "ol", "p", "pre", "section", "table", "td", "th", "tr"};

bool breaks_words(const std::string& tag) {
    for (std::string_view name : BREAKING_TAGS)
        if (tag == name) return true;
    return false;
}

class TextCollector : public exports::HtmlTokenHandler {
public:
    void handle_starttag(const std::string& tag, const exports::HtmlAttributes&) override { separate(tag); }
    void handle_endtag(const std::string& tag) override { separate(tag); }
    void handle_data(const std::string& text) override { text_ += text; }

    std::string take() { return std::move(text_); }

private:
    void separate(const std::string& tag) {
        if (breaks_words(tag) && !text_.empty() && text_.back() != '\n') text_ += '\n';
    }

    std::string text_;
};

}  // namespace

storage::SearchDocument search_document(const evernote::edam::Note& note) {
    storage::SearchDocument document;
    document.title = note.title;
    document.tags = note.tagNames;
    document.updated = note.updated;
    TextCollector collector;
    exports::tokenize_html(note.content, collector);
    document.body = collector.take();
    for (const auto& resource : note.resources)
        if (resource.__isset.attributes && resource.attributes.__isset.fileName)
            document.file_names.push_back(resource.attributes.fileName);
    return document;
}

}  // namespace larkbox::search
