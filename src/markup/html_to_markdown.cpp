/*
 * Turns tags into fixed Markdown marks as they come, without indenting nested lists. A link's
 * address and text wait on two stacks until its end tag, and a styled code block is gathered in
 * code_block_, which takes over the handlers while it is open. Line breaks may pile up on the way,
 * as get_markdown, called last, cuts them down.
 */
#include "markup/html_to_markdown.h"

#include <algorithm>

#include "common/unicode_text.h"
#include "markup/enml_styles.h"
#include "markup/gfm_text.h"
#include "markup/markdown_escape.h"

namespace larkbox::markup {

namespace {

int heading_level(const std::string& tag) {
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return tag[1] - '0';
    return 0;
}

bool has_attribute(const HtmlAttributes& attributes, std::string_view name) {
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
}

bool has_space_or_paren(const std::string& url) {
    return url.find_first_of("()") != std::string::npos || contains_unicode_space(url);
}

}  // namespace

void HtmlToMarkdown::on_start_tag(const std::string& tag, const HtmlAttributes& attributes) {
    if (code_block_) {
        code_block_tag(tag, true);
        return;
    }
    // A fence cannot stand inside a link or other code, so there the element is treated as a plain
    // paragraph. Depth 0 stands for the block's own element.
    if ((tag == "div" || tag == "p") && is_code_block(attributes) && link_targets_.empty() && !in_code()) {
        code_block_ = CodeBlock{tag, 0, {}};
        return;
    }
    if (tag == "br") {
        write("\n");
    } else if (tag == "p" || tag == "div") {
        write("\n\n");
    } else if (tag == "b" || tag == "strong") {
        write("**");
    } else if (tag == "i" || tag == "em") {
        write("*");
    } else if (tag == "code") {
        // Within <pre> a backtick would show as text, so only the depth is counted.
        if (pre_depth_ == 0) write("`");
        ++code_depth_;
    } else if (tag == "pre") {
        write("\n\n```\n");
        ++pre_depth_;
    } else if (int level = heading_level(tag); level > 0) {
        write("\n\n");
        write(std::string(static_cast<std::size_t>(level), '#'));
        write(" ");
    } else if (tag == "a") {
        // Both stacks grow here and shrink in close_link, so their tops describe the same link.
        link_targets_.push_back(attribute_value(attributes, "href"));
        link_texts_.emplace_back();
    } else if (tag == "img") {
        write("![" + escape_markdown_html(attribute_value(attributes, "alt")) + "](" +
              markdown_link_destination(attribute_value(attributes, "src")) + ")");
    } else if (tag == "input" && ascii_lower(attribute_value(attributes, "type")) == "checkbox") {
        write(has_attribute(attributes, "checked") ? "[x] " : "[ ] ");
    } else if (tag == "ol" || tag == "ul") {
        list_kinds_.push_back(tag);
        write("\n");
    } else if (tag == "li") {
        // The innermost list decides, and an item outside a list gets a bullet. Each ordered item
        // is written as "1. ", since Markdown renderers count on from the first number.
        bool ordered = !list_kinds_.empty() && list_kinds_.back() == "ol";
        write(ordered ? "\n1. " : "\n- ");
    }
}

void HtmlToMarkdown::on_end_tag(const std::string& tag) {
    if (code_block_) {
        code_block_tag(tag, false);
        return;
    }
    if (tag == "b" || tag == "strong") {
        write("**");
    } else if (tag == "i" || tag == "em") {
        write("*");
    } else if (tag == "code") {
        if (pre_depth_ == 0) write("`");
        // If a stray end tag left the depth at -1, the next <code> would only bring it back to 0.
        code_depth_ = std::max(0, code_depth_ - 1);
        if (!in_code()) code_may_be_closed_ = false;
    } else if (tag == "pre") {
        write("\n```\n");
        pre_depth_ = std::max(0, pre_depth_ - 1);
        if (!in_code()) code_may_be_closed_ = false;
    } else if (tag == "a") {
        close_link();
    } else if (tag == "ol" || tag == "ul") {
        if (!list_kinds_.empty()) list_kinds_.pop_back();
    }
}

void HtmlToMarkdown::code_block_tag(const std::string& tag, bool start) {
    CodeBlock& block = *code_block_;
    if (tag == block.tag) {
        if (start) {
            ++block.depth;
        } else if (block.depth-- == 0) {
            finish_code_block();
            // The return is needed because finish_code_block resets code_block_, which `block`
            // refers to.
            return;
        }
    }
    // Each line of the block is an element of its own.
    if (start && tag == "br") {
        block.text += '\n';
    } else if (start && (tag == "div" || tag == "p") && !block.text.empty() && !block.text.ends_with('\n')) {
        // A line element brings a break unless it is the first or one has just been written: "a"
        // followed by <div>b gives "a\nb".
        block.text += '\n';
    }
}

void HtmlToMarkdown::finish_code_block() {
    std::string code = std::move(code_block_->text);
    code_block_.reset();
    while (code.ends_with('\n')) code.pop_back();
    write("\n\n");
    if (code.empty()) return;
    const std::string fence = gfm_code_fence(code);
    write(fence + "\n" + code + "\n" + fence + "\n\n");
}

void HtmlToMarkdown::close_link() {
    if (link_targets_.empty()) return;
    std::string href = std::move(link_targets_.back());
    std::string text = std::move(link_texts_.back());
    link_targets_.pop_back();
    link_texts_.pop_back();
    std::string_view label = strip_unicode_space(text);
    if (wiki_)
        if (const auto target = (*wiki_)(href))
            if (const auto link = wiki_link(*target, label)) {
                write(*link);
                return;
            }
    // The label went through text_for_markdown as on_text gathered it, so just the address that
    // stands in for an empty label is escaped here.
    write("[");
    if (label.empty())
        write(escape_markdown_html(href));
    else
        write(label);
    write("](" + markdown_link_destination(href) + ")");
}

std::string HtmlToMarkdown::text_for_markdown(const std::string& text) {
    // Inside code Markdown shows "<" and "&" as written, so they stay, unless
    // a backtick may have ended the code: from then on they are escaped too.
    if (in_code() && text.find('`') != std::string::npos) code_may_be_closed_ = true;
    // The flag is set first, so the text that holds the backtick is itself escaped: in code "a<b"
    // stays as it is, but "`a<b" does not.
    if (in_code() && !code_may_be_closed_) return text;
    return escape_markdown_html(text);
}

void HtmlToMarkdown::on_text(const std::string& text) {
    if (text.empty()) return;
    if (code_block_) {
        // The source's line breaks between the lines' elements are no code.
        if (strip_ascii_space(text).empty()) return;
        code_block_->text += code_with_blanks(text);
        return;
    }
    if (!link_texts_.empty()) {
        link_texts_.back() += text_for_markdown(text);
    } else {
        write(text_for_markdown(text));
    }
}

std::string HtmlToMarkdown::get_markdown() {
    if (code_block_) finish_code_block();
    std::string collapsed;
    collapsed.reserve(output_.size() + 1);
    std::size_t pos = 0;
    while (pos < output_.size()) {
        // A run of three or more line breaks shrinks to two. For "a\n\n\n\nb" run is 1, "a" and
        // two breaks are copied, and pos moves to 5, the "b".
        std::size_t run = output_.find("\n\n\n", pos);
        if (run == std::string::npos) {
            collapsed.append(output_, pos);
            break;
        }
        collapsed.append(output_, pos, run - pos);
        collapsed += "\n\n";
        pos = output_.find_first_not_of('\n', run);
        if (pos == std::string::npos) break;
    }
    std::string result(strip_unicode_space(collapsed));
    result += '\n';
    return result;
}

std::string html_to_markdown(std::string_view html_body, const WikiTargets* wiki) {
    HtmlToMarkdown converter(wiki);
    tokenize_html(html_body, converter);
    return converter.get_markdown();
}

std::string markdown_link_destination(const std::string& url) {
    if (url.empty()) return {};
    // A bare destination ends at a blank, so "my file.png" is written as "<my file.png>".
    if (has_space_or_paren(url)) return "<" + url + ">";
    return url;
}

}  // namespace larkbox::markup
