#pragma once

// The GitHub-flavoured Markdown form of a note's HTML body: pipe tables,
// task-list items for to-do boxes, fenced code blocks with their language,
// nested lists indented, struck-through text, and the note's text escaped
// where it would otherwise turn into markup. White space collapses as a
// browser would show it.

#include <string>
#include <string_view>
#include <vector>

#include "markup/html_tokenizer.h"
#include "markup/note_links.h"

namespace larkbox::markup {

struct HtmlEvent {
    enum class Kind { start, end, text } kind;
    std::string name;  // tag name, or the text
    HtmlAttributes attributes;
};

class HtmlToGfm : public HtmlTokenHandler {
public:
    // In a table cell every line break becomes "<br>" and block marks are
    // left out: a cell holds one line.
    // Links whose address `wiki` names a note are written as wiki links.
    explicit HtmlToGfm(bool table_cell = false, const WikiTargets* wiki = nullptr) : cell_(table_cell), wiki_(wiki) {}

    void on_start_tag(const std::string& tag, const HtmlAttributes& attributes) override;
    void on_end_tag(const std::string& tag) override;
    void on_text(const std::string& text) override;

    // The Markdown, ending with one line break (empty when there is nothing).
    std::string get_markdown();

private:
    // What separates the next content from what stands before it; a larger
    // gap wins.
    enum class Gap { none, space, hard_break, line, paragraph };
    enum class ContainerKind { item, todo_line, quote };
    struct Container {
        ContainerKind kind;
        std::string prefix;  // written after every line break inside it
    };
    struct List {
        bool ordered = false;
        int next = 1;
        bool todo = false;  // every item is a to-do box
    };
    struct CodeBlock {
        std::string language;
        bool preformatted = false;  // <pre>: line breaks in the text count
        std::string tag;            // the element that ends it
        int depth = 0;              // elements of that name open inside it
        std::string text;
    };
    struct Link {
        std::string href;
    };

    void start_block_tag(const std::string& tag, const HtmlAttributes& attributes);
    void start_list(const std::string& tag, const HtmlAttributes& attributes);
    void end_block_tag(const std::string& tag);
    void start_list_item();
    void todo_box(bool checked);
    void start_code_block(const std::string& tag, const HtmlAttributes& attributes);
    void code_block_tag(const std::string& tag, const HtmlAttributes& attributes, bool start);
    void finish_code_block();
    void table_event(HtmlEvent event);
    void write_table(const std::vector<HtmlEvent>& events);
    void close_link();
    void pop_container(ContainerKind kind);
    void close_inline_code();
    void open_mark(const char* mark);
    void close_mark(const char* mark);

    void raise(Gap gap);
    void block_break() { raise(Gap::paragraph); }
    // Writes the pending gap, list or heading mark and opening emphasis.
    void flush();
    void emit(std::string_view markdown);
    void write_words(const std::string& text);
    std::string prefix(std::size_t containers) const;

    bool cell_;
    const WikiTargets* wiki_;
    std::vector<std::string> buffers_{std::string()};
    bool line_start_ = true;
    Gap gap_ = Gap::none;
    std::size_t gap_level_ = 0;
    std::string marker_;
    std::size_t marker_depth_ = 0;
    std::string open_marks_;
    bool block_empty_ = true;
    bool last_was_todo_ = false;
    bool heading_ = false;
    std::vector<Container> containers_;
    std::vector<List> lists_;
    std::vector<Link> links_;
    std::size_t ignored_links_ = 0;
    int inline_code_ = 0;
    std::vector<CodeBlock> code_block_;  // at most one
    // Spans struck through by their style, each ended by its own end tag.
    struct Struck {
        std::string tag;
        int depth = 0;  // elements of that name open inside it
    };
    std::vector<Struck> struck_;
    int table_depth_ = 0;
    std::vector<HtmlEvent> table_events_;
};

std::string html_to_gfm(std::string_view html_body, const WikiTargets* wiki = nullptr);

}  // namespace larkbox::markup
