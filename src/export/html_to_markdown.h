#pragma once

// The Markdown form of a note's HTML body: a fixed set of tags becomes
// Markdown marks, all text passes through as it is (never escaped, white
// space kept).

#include <string>
#include <string_view>
#include <vector>

#include "export/html_tokenizer.h"

namespace larkbox::exports {

class HtmlToMarkdown : public HtmlTokenHandler {
public:
    void handle_starttag(const std::string& tag, const HtmlAttributes& attributes) override;
    void handle_endtag(const std::string& tag) override;
    void handle_data(const std::string& text) override;

    // Runs of three or more line breaks become two; white space trimmed at
    // both ends; one final line break.
    std::string get_markdown() const;

private:
    void write(std::string_view text) { output_ += text; }
    void close_link();

    std::string output_;
    std::vector<std::string> link_targets_;
    std::vector<std::string> link_texts_;
    int pre_depth_ = 0;
    std::vector<std::string> list_kinds_;
};

std::string _html_to_markdown(std::string_view html_body);

// A link destination as written inside "(...)": wrapped in angle brackets
// when it holds white space or parentheses.
std::string _md_link_dest(const std::string& url);

}  // namespace larkbox::exports
