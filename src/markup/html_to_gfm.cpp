/*
 * Builds Markdown in one pass over tag and text events. The three handlers test the same modes in
 * the same order: an open table, a code block, inline code, then ordinary content. What separates
 * or introduces content waits: raise notes a gap, and flush, called through emit, writes it with
 * any list or heading mark and opening emphasis before the next content. buffers_ is a stack whose
 * first entry is the document, while an open link or inline code adds one to collect its text.
 * get_markdown comes last and closes what the source left open.
 */
#include "markup/html_to_gfm.h"

#include <algorithm>
#include <utility>

#include "common/unicode_text.h"
#include "markup/enml_styles.h"
#include "markup/gfm_table.h"
#include "markup/gfm_text.h"

namespace larkbox::markup {

namespace {

// Deeper lists and quotes are not indented further, and deeper links are
// kept as text: every level would repeat all that it holds, which a
// hostile note could make grow without bound.
constexpr std::size_t MAX_INDENTED_LEVELS = 16;
constexpr std::size_t MAX_OPEN_LINKS = 8;

int heading_level(const std::string& tag) {
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') return tag[1] - '0';
    return 0;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool has_attribute(const HtmlAttributes& attributes, std::string_view name) {
    return std::any_of(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
}

// The views point into the caller's text, which must outlive them. " a  b " gives "a" and "b";
// blank text gives an empty list.
std::vector<std::string_view> split_ascii_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_ascii_space(text[end])) ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

bool is_checkbox(const std::string& tag, const HtmlAttributes& attributes) {
    return tag == "input" && ascii_lower(attribute_value(attributes, "type")) == "checkbox";
}

// The search goes on behind the inserted text, or turning "|" into "\|" would find its own result
// again without end. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

void HtmlToGfm::on_start_tag(const std::string& tag, const HtmlAttributes& attributes) {
    // A table inside a link or code has no Markdown form: its text runs on.
    if (table_depth_ > 0 || (tag == "table" && code_block_.empty() && buffers_.size() == 1)) {
        if (tag == "table") ++table_depth_;
        table_event({HtmlEvent::Kind::start, tag, attributes});
        return;
    }
    if (!code_block_.empty()) {
        if (tag == code_block_.back().tag) ++code_block_.back().depth;
        code_block_tag(tag, attributes, true);
        if (is_checkbox(tag, attributes))
            code_block_.back().text += has_attribute(attributes, "checked") ? "[x] " : "[ ] ";
        return;
    }
    // Other tags inside inline code leave no mark. Nested <code> elements are counted, so that an
    // inner end tag does not close the span.
    if (inline_code_ > 0) {
        if (tag == "code") ++inline_code_;
        if (tag == "br") buffers_.back() += ' ';
        return;
    }
    const bool strikes = (tag == "span" || tag == "font") && is_struck_through(attributes);
    // A plain span inside a struck one raises the depth to 1; its end tag takes it back to 0, and
    // the next one closes the "~~". A tag that strikes gets an entry of its own instead.
    if (!strikes && !struck_.empty() && tag == struck_.back().tag) ++struck_.back().depth;
    if (tag == "b" || tag == "strong") {
        open_mark("**");
    } else if (tag == "i" || tag == "em") {
        open_mark("*");
    } else if (tag == "s" || tag == "strike" || tag == "del") {
        open_mark("~~");
    } else if (strikes) {
        open_mark("~~");
        struck_.push_back({tag, 0});
    } else if (tag == "code") {
        // Flushing before the new buffer is pushed keeps opening emphasis outside the code span,
        // where it still works as markup.
        flush();
        buffers_.emplace_back();
        ++inline_code_;
    } else if (tag == "a") {
        // Past the limit the tag is just counted and its text joins the enclosing link; the count
        // keeps its end tag from closing an outer link.
        if (links_.size() >= MAX_OPEN_LINKS) {
            ++ignored_links_;
            return;
        }
        // Emphasis opened before the link belongs outside its brackets.
        if (!open_marks_.empty()) flush();
        links_.push_back({attribute_value(attributes, "href")});
        buffers_.emplace_back();
    } else if (tag == "img") {
        std::string alt;
        const std::string alt_text = attribute_value(attributes, "alt");  // the words below point into it
        for (const std::string_view word : split_ascii_words(alt_text))
            alt += (alt.empty() ? "" : " ") + gfm_escape_word(word, false);
        emit("![" + alt + "](" + gfm_link_dest(attribute_value(attributes, "src")) + ")");
    } else if (is_checkbox(tag, attributes)) {
        todo_box(has_attribute(attributes, "checked"));
    } else if (tag == "br") {
        raise(Gap::hard_break);
    } else {
        start_block_tag(tag, attributes);
    }
}

void HtmlToGfm::on_end_tag(const std::string& tag) {
    if (table_depth_ > 0) {
        table_event({HtmlEvent::Kind::end, tag, {}});
        if (tag == "table" && --table_depth_ == 0) write_table(std::exchange(table_events_, {}));
        return;
    }
    if (!code_block_.empty()) {
        CodeBlock& block = code_block_.back();
        // The depth is tested before it is lowered: 0 means that this end tag belongs to the block
        // itself, 1 that it ends a nested element of the same name.
        if (tag == block.tag && block.depth-- == 0) {
            finish_code_block();
        } else {
            code_block_tag(tag, {}, false);
        }
        return;
    }
    if (inline_code_ > 0) {
        if (tag == "code" && --inline_code_ == 0) close_inline_code();
        return;
    }
    if (tag == "b" || tag == "strong") {
        close_mark("**");
    } else if (tag == "i" || tag == "em") {
        close_mark("*");
    } else if (tag == "s" || tag == "strike" || tag == "del") {
        close_mark("~~");
    } else if (!struck_.empty() && tag == struck_.back().tag) {
        if (struck_.back().depth-- == 0) {
            struck_.pop_back();
            close_mark("~~");
        }
    } else if (tag == "a") {
        if (ignored_links_ > 0) {
            --ignored_links_;
        } else {
            close_link();
        }
    } else {
        end_block_tag(tag);
    }
}

void HtmlToGfm::on_text(const std::string& text) {
    if (text.empty()) return;
    if (table_depth_ > 0) {
        table_event({HtmlEvent::Kind::text, text, {}});
    } else if (!code_block_.empty()) {
        CodeBlock& block = code_block_.back();
        std::string code = code_with_blanks(text);
        if (block.preformatted) {
            // A browser drops the line break that directly follows <pre>.
            if (block.text.empty() && code.starts_with('\n')) code.erase(0, 1);
            block.text += code;
        } else if (std::any_of(code.begin(), code.end(), [](char c) { return !is_ascii_space(c); })) {
            block.text += code;
        }
    } else if (inline_code_ > 0) {
        // The check looks at the end of the buffer, so a run of blanks split over two calls still
        // leaves one.
        std::string& code = buffers_.back();
        for (char c : text) {
            if (!is_ascii_space(c))
                code += c;
            else if (!code.ends_with(' '))
                code += ' ';
        }
    } else {
        write_words(text);
    }
}

// The text must not be empty, since its first and last characters are read; on_text sees to that.
// Blank-only text writes nothing and just raises Gap::space.
void HtmlToGfm::write_words(const std::string& text) {
    const std::vector<std::string_view> words = split_ascii_words(text);
    if (is_ascii_space(text.front())) raise(Gap::space);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) raise(Gap::space);
        // emit would flush as well, but line_start_ has to be up to date before the word is
        // escaped.
        flush();
        // A heading's last word of only "#" would be taken for its closing marks.
        const bool closing_marks = heading_ && words[i].find_first_not_of('#') == std::string_view::npos;
        // What follows the text's last word is not known unless a blank ends the text.
        const bool open_end = i + 1 == words.size() && !is_ascii_space(text.back());
        emit(gfm_escape_word(words[i], (line_start_ && buffers_.size() == 1 && !cell_) || closing_marks, open_end));
    }
    if (is_ascii_space(text.back())) raise(Gap::space);
}

void HtmlToGfm::start_block_tag(const std::string& tag, const HtmlAttributes& attributes) {
    if (tag == "pre") {
        start_code_block(tag, attributes);
    } else if (tag == "div" || tag == "p") {
        if (is_code_block(attributes)) {
            start_code_block(tag, attributes);
        } else {
            block_break();
        }
    } else if (const int level = heading_level(tag); level > 0) {
        block_break();
        if (!cell_) {
            marker_ = std::string(static_cast<std::size_t>(level), '#') + " ";
            marker_depth_ = containers_.size();
            heading_ = true;
        }
    } else if (tag == "ul" || tag == "ol") {
        start_list(tag, attributes);
    } else if (tag == "li") {
        start_list_item();
        if (!lists_.empty() && lists_.back().todo) todo_box(is_checked_item(attributes));
    } else if (tag == "blockquote") {
        // The break comes before the push because raise may have to take a finished to-do line off
        // the top of containers_.
        block_break();
        containers_.push_back({ContainerKind::quote, "> "});
    } else if (tag == "hr") {
        block_break();
        if (!cell_) {
            flush();
            emit("---");
            block_break();
        }
    }
}

void HtmlToGfm::end_block_tag(const std::string& tag) {
    if (tag == "div" || tag == "p") {
        block_break();
    } else if (heading_level(tag) > 0) {
        // A heading without content drops its marks. An item's mark has a marker_depth_ one below
        // the container count, so it is not mistaken for the heading's.
        if (heading_ && !marker_.empty() && marker_depth_ == containers_.size()) marker_.clear();
        heading_ = false;
        block_break();
    } else if (tag == "ul" || tag == "ol") {
        if (!lists_.empty()) lists_.pop_back();
        raise(Gap::paragraph);
    } else if (tag == "li") {
        // An item that never got content leaves no mark behind.
        if (!marker_.empty() && marker_depth_ + 1 == containers_.size()) marker_.clear();
        // raise first closes a to-do line inside the item, which puts the item on top for
        // pop_container.
        raise(Gap::line);
        pop_container(ContainerKind::item);
        // Paragraphs inside the item ask for a blank line; lowering the gap puts the next item on
        // the directly following line.
        if (gap_ == Gap::paragraph) gap_ = Gap::line;
    } else if (tag == "blockquote") {
        block_break();
        pop_container(ContainerKind::quote);
    }
}

void HtmlToGfm::pop_container(ContainerKind kind) {
    if (!containers_.empty() && containers_.back().kind == kind) containers_.pop_back();
}

void HtmlToGfm::start_list(const std::string& tag, const HtmlAttributes& attributes) {
    // A list inside an item follows the item's line; any other stands apart.
    raise(containers_.empty() || containers_.back().kind != ContainerKind::item ? Gap::paragraph : Gap::line);
    List list{tag == "ol", 1, is_todo_list(attributes)};
    // An absent or empty start keeps 1, and "-3" gives 0. The upper limit holds the number to nine
    // digits, the most a Markdown list number may have.
    if (const std::string start = attribute_value(attributes, "start"); list.ordered && !start.empty()) {
        list.next = std::clamp(std::atoi(start.c_str()), 0, 999999999);
    }
    lists_.push_back(list);
}

void HtmlToGfm::start_list_item() {
    // An item opened before the last one got content keeps its mark.
    if (!marker_.empty()) flush();
    raise(Gap::line);
    if (cell_) return;
    const bool ordered = !lists_.empty() && lists_.back().ordered;
    marker_ = ordered ? std::to_string(lists_.back().next++) + ". " : "- ";
    // The depth is taken before the item is pushed: the mark's own line carries just the prefixes
    // of what encloses the item, and later lines add blanks as wide as the mark, four for "10. ".
    marker_depth_ = containers_.size();
    containers_.push_back({ContainerKind::item, std::string(marker_.size(), ' ')});
}

// A box joins a waiting list mark, or opens a list line of its own when the block is still empty,
// or else becomes escaped text, as in a cell, heading or link.
void HtmlToGfm::todo_box(bool checked) {
    const char* box = checked ? "[x] " : "[ ] ";
    if (!marker_.empty() && !heading_) {
        marker_ += box;
        return;
    }
    if (block_empty_ && marker_.empty() && !cell_ && !heading_ && buffers_.size() == 1) {
        // Boxes on lines of their own become one list of tasks.
        if (last_was_todo_ && gap_ == Gap::paragraph) gap_ = Gap::line;
        marker_ = std::string("- ") + box;
        marker_depth_ = containers_.size();
        containers_.push_back({ContainerKind::todo_line, "  "});
        return;
    }
    emit(checked ? "\\[x\\]" : "\\[ \\]");
    raise(Gap::space);
}

void HtmlToGfm::start_code_block(const std::string& tag, const HtmlAttributes& attributes) {
    // A cell or link cannot hold a fenced block. As code_block_ stays empty, the content is then
    // written as ordinary text.
    if (cell_ || buffers_.size() > 1) {
        raise(Gap::hard_break);
        return;
    }
    block_break();
    code_block_.push_back({code_language(attributes), tag == "pre", tag, 0, {}});
}

void HtmlToGfm::code_block_tag(const std::string& tag, const HtmlAttributes& attributes, bool start) {
    CodeBlock& block = code_block_.back();
    if (tag == "code" && block.text.empty() && block.language.empty()) block.language = code_language(attributes);
    // Outside <pre>, start and end tags of a line element both ask for a break, but a second one
    // is left out: <div>a</div><div>b</div> gives "a\nb". A <br> adds one regardless, so
    // <div><br></div> keeps an empty line.
    if (tag == "br" && start) {
        block.text += '\n';
    } else if (!block.preformatted && (tag == "div" || tag == "p") && !block.text.empty() &&
               !block.text.ends_with('\n')) {
        block.text += '\n';
    }
}

void HtmlToGfm::finish_code_block() {
    CodeBlock block = std::move(code_block_.back());
    code_block_.pop_back();
    std::string code = std::move(block.text);
    while (code.ends_with('\n')) code.pop_back();
    // raise can drop a to-do line from containers_, so the break comes before prefix is read.
    block_break();
    if (code.empty()) return;
    flush();
    const std::string fence = gfm_code_fence(code);
    const std::string lead = "\n" + prefix(containers_.size());
    std::string text = fence + gfm_info_string(block.language);
    std::size_t at = 0;
    // For "a\nb" the first round copies "a" and sets at to 2; in the second find fails, std::min
    // turns that into 3, and at becomes 4, which ends the loop.
    while (at <= code.size()) {
        const std::size_t end = std::min(code.find('\n', at), code.size());
        text += lead;
        text.append(code, at, end - at);
        at = end + 1;
    }
    emit(text + lead + fence);
    block_break();
}

void HtmlToGfm::table_event(HtmlEvent event) { table_events_.push_back(std::move(event)); }

void HtmlToGfm::write_table(const std::vector<HtmlEvent>& events) {
    block_break();
    const std::vector<std::string> lines = gfm_table_lines(events);
    if (lines.empty()) return;
    std::string text;
    // The first line gets its prefix from flush; the others bring their own, so the table stays
    // inside its quote or item.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n" + prefix(containers_.size())) + line;
    emit(text);
    block_break();
}

// While inline code is open </a> does not get here, so the last buffer belongs to the link. It is
// popped before emit, which then writes to the enclosing buffer.
void HtmlToGfm::close_link() {
    if (links_.empty()) return;
    std::string text(strip_ascii_space(buffers_.back()));
    buffers_.pop_back();
    const std::string href = std::move(links_.back().href);
    links_.pop_back();
    if (text.empty()) {
        for (const std::string_view word : split_ascii_words(href))
            text += (text.empty() ? "" : " ") + gfm_escape_word(word, false);
    }
    if (text.empty() && href.empty()) return;
    if (wiki_)
        if (const auto target = (*wiki_)(href))
            if (const auto link = wiki_link(*target, text)) {
                emit(*link);
                return;
            }
    emit("[" + text + "](" + gfm_link_dest(href) + ")");
}

void HtmlToGfm::close_inline_code() {
    std::string code = std::move(buffers_.back());
    buffers_.pop_back();
    // A table row is split at "|" before code spans are read, so a pipe needs its backslash even
    // inside code.
    if (cell_) replace_all(code, "|", "\\|");
    if (!code.empty()) emit(gfm_code_span(code));
}

void HtmlToGfm::open_mark(const char* mark) { open_marks_ += mark; }

void HtmlToGfm::close_mark(const char* mark) {
    // Marks around nothing would stand as text: both are left out.
    if (open_marks_.ends_with(mark)) {
        open_marks_.resize(open_marks_.size() - std::string_view(mark).size());
        return;
    }
    // There is no flush here: a blank before the end tag stays pending and lands behind the mark,
    // so <b>a </b>b gives "**a** b".
    buffers_.back() += mark;
}

void HtmlToGfm::raise(Gap gap) {
    // The comparison relies on the order of Gap's values: line and paragraph end the current
    // block, space and hard_break stay inside it.
    if (gap >= Gap::line) {
        if (!containers_.empty() && containers_.back().kind == ContainerKind::todo_line) {
            // A box with nothing after it still shows as an open task.
            if (!marker_.empty()) flush();
            containers_.pop_back();
            last_was_todo_ = true;
        } else if (!marker_.empty()) {
            // A block that opens a list item or heading starts on its line.
            return;
        } else if (!block_empty_) {
            last_was_todo_ = false;
        }
        block_empty_ = true;
    }
    const std::size_t level = buffers_.size() - 1;
    // The gap goes to the outermost buffer that asked for it. With a blank before a link and one
    // at the start of its text, levels 0 and 1 give 0, and one blank is written before the "[".
    gap_level_ = gap_ == Gap::none ? level : std::min(gap_level_, level);
    gap_ = std::max(gap_, gap);
}

std::string HtmlToGfm::prefix(std::size_t containers) const {
    std::string text;
    for (std::size_t i = 0; i < std::min({containers, containers_.size(), MAX_INDENTED_LEVELS}); ++i)
        text += containers_[i].prefix;
    return text;
}

void HtmlToGfm::flush() {
    const std::size_t level = std::min(gap_level_, buffers_.size() - 1);
    std::string& out = buffers_[level];
    // While a marker waits, the lead leaves out the containers from marker_depth_ on, so an item's
    // mark is not indented by its own width.
    const std::string lead = prefix(marker_.empty() ? containers_.size() : marker_depth_);
    // Nothing stands before the first content but the marks of its quote or list.
    const Gap gap = out.empty() ? Gap::none : std::exchange(gap_, Gap::none);
    gap_ = Gap::none;
    if (out.empty() && level == 0 && !cell_) out += lead;
    if (gap != Gap::none) {
        // A heading fits on one line, so once its mark is written, breaks within it turn into
        // blanks. Before that the gap still separates it from the preceding block.
        const bool in_heading = heading_ && marker_.empty();
        if (gap == Gap::space || in_heading) {
            if (!(level == 0 && line_start_)) out += ' ';
        } else if (cell_) {
            out += "<br>";
        } else if (gap == Gap::hard_break) {
            out += "\\\n" + lead;
        } else if (gap == Gap::line) {
            out += "\n" + lead;
        } else {
            // The blank line keeps the quote marks without their trailing blank: paragraphs "a"
            // and "b" in a quote give "> a", ">", "> b".
            out += "\n" + std::string(strip_ascii_space(lead)) + "\n" + lead;
        }
        if (gap != Gap::space && !in_heading && !cell_ && level == 0) line_start_ = true;
    }
    if (!marker_.empty()) {
        out += std::exchange(marker_, {});
        // Text behind a list mark can open a block again, as "# " does, so it is escaped like text
        // at a line's start.
        if (level == 0) line_start_ = true;
    }
    if (!open_marks_.empty()) {
        // Emphasis goes to the content's own buffer; the one that took the gap may lie outside the
        // link.
        buffers_.back() += std::exchange(open_marks_, {});
        if (buffers_.size() == 1) line_start_ = false;
    }
}

void HtmlToGfm::emit(std::string_view markdown) {
    flush();
    buffers_.back() += markdown;
    if (buffers_.size() == 1) line_start_ = false;
    block_empty_ = false;
}

std::string HtmlToGfm::get_markdown() {
    if (table_depth_ > 0) {
        table_depth_ = 0;
        write_table(std::exchange(table_events_, {}));
    }
    if (!code_block_.empty()) finish_code_block();
    // Without an open link the last buffer is the code's own. With one, the code is part of the
    // link's text and goes with it.
    if (inline_code_ > 0 && links_.empty()) {
        inline_code_ = 0;
        close_inline_code();
    }
    // The text of a link that never closes is left out.
    buffers_.resize(1);
    // Gaps, marks and emphasis still pending are not flushed, so an empty last item or an unused
    // <b> leaves no trace.
    std::string& text = buffers_.front();
    while (!text.empty() && is_ascii_space(text.back())) text.pop_back();
    if (!text.empty()) text += '\n';
    return text;
}

std::string html_to_gfm(std::string_view html_body, const WikiTargets* wiki) {
    HtmlToGfm converter(false, wiki);
    tokenize_html(html_body, converter);
    return converter.get_markdown();
}

}  // namespace larkbox::markup
