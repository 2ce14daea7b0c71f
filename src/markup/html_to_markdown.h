#pragma once

// The Markdown form of a note's HTML body: a fixed set of tags becomes
// Markdown marks, checkboxes become "[x]" or "[ ]", the editors' code blocks
// become fenced code, and text passes through with its white space kept.
// Markdown viewers run HTML they find in the text, so a "<" of the note's
// text that could open a tag and a "&" that starts a character reference
// are written as character references; everything else reads as written,
// and inside code, where viewers show it as written, everything stays.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markup/html_tokenizer.h"
#include "markup/note_links.h"

namespace larkbox::markup {

class HtmlToMarkdown : public HtmlTokenHandler {
public:
    // Links whose address `wiki` names a note are written as wiki links.
    explicit HtmlToMarkdown(const WikiTargets* wiki = nullptr) : wiki_(wiki) {}

    void on_start_tag(const std::string& tag, const HtmlAttributes& attributes) override;
    void on_end_tag(const std::string& tag) override;
    void on_text(const std::string& text) override;

    // Runs of three or more line breaks become two; white space trimmed at
    // both ends; one final line break.
    std::string get_markdown();

private:
    void write(std::string_view text) { output_ += text; }
    void close_link();
    bool in_code() const { return code_depth_ > 0 || pre_depth_ > 0; }
    std::string text_for_markdown(const std::string& text);
    void code_block_tag(const std::string& tag, bool start);
    void finish_code_block();

    std::string output_;
    std::vector<std::string> link_targets_;
    std::vector<std::string> link_texts_;
    int pre_depth_ = 0;
    int code_depth_ = 0;
    // A backtick in the text of the open code may have ended it early.
    bool code_may_be_closed_ = false;
    std::vector<std::string> list_kinds_;
    // An editor's code block: a div whose lines are its inner divs.
    struct CodeBlock {
        std::string tag;  // the element that ends it
        int depth = 0;    // elements of that name open inside it
        std::string text;
    };
    std::optional<CodeBlock> code_block_;
    const WikiTargets* wiki_;
};

std::string html_to_markdown(std::string_view html_body, const WikiTargets* wiki = nullptr);

// A link destination as written inside "(...)": wrapped in angle brackets
// when it holds white space or parentheses.
std::string markdown_link_destination(const std::string& url);

}  // namespace larkbox::markup
