/*
 * Turns the events of one table into Markdown lines, either as a pipe table or as HTML.
 * fits_pipe_table scans the events first and settles which form is used, so the pipe path can rely
 * on there being no nested table, list or merged cell. On that path table_rows gives every cell
 * its own HtmlToGfm converter, and pipe_table pads the rows to one width. On the other path
 * html_table writes the events out again, limited to the tags and attributes that kept_attributes
 * lists.
 */
#include "markup/gfm_table.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "markup/enml_styles.h"
#include "markup/html_escape.h"

namespace larkbox::markup {

namespace {

using Kind = HtmlEvent::Kind;

bool is_cell(const std::string& tag) { return tag == "td" || tag == "th"; }

// atoi reads text without a leading number as 0, so a missing, malformed or "1" span does not
// count as merged.
bool spans(const HtmlAttributes& attributes) {
    for (const char* name : {"colspan", "rowspan"}) {
        if (std::atoi(attribute_value(attributes, name).c_str()) > 1) return true;
    }
    return false;
}

// Looks at start tags alone and stops at the first one a pipe table cannot hold.
bool fits_pipe_table(const std::vector<HtmlEvent>& events) {
    static const std::set<std::string> blocks{"table", "pre", "ul", "ol", "li",         "h1",     "h2",
                                              "h3",    "h4",  "h5", "h6", "blockquote", "caption"};
    int tables = 0;
    for (const HtmlEvent& event : events) {
        if (event.kind != Kind::start) continue;
        // The outermost table is let through here; a second one raises the count to 2 and falls
        // through to the blocks test, which holds "table" too.
        if (event.name == "table" && ++tables == 1) continue;
        if (blocks.contains(event.name) || (is_cell(event.name) && spans(event.attributes)) ||
            ((event.name == "div" || event.name == "p") && is_code_block(event.attributes)))
            return false;
    }
    return true;
}

// Line breaks at the end of a cell would split its row, which has to stay on one line.
std::string cell_markdown(HtmlToGfm& cell) {
    std::string text = cell.get_markdown();
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

// Splits the events into rows of finished cell text. A cell ends at the next start or end of a
// cell, row or table, so end tags may be missing: "tr td a td b tr td c" gives the rows {a, b} and
// {c}. Events outside a cell, such as blanks between rows, are dropped.
std::vector<std::vector<std::string>> table_rows(const std::vector<HtmlEvent>& events) {
    std::vector<std::vector<std::string>> rows;
    std::optional<HtmlToGfm> cell;
    auto end_cell = [&] {
        // rows.back() is valid because a converter is created only after a row exists.
        if (cell) rows.back().push_back(cell_markdown(*cell));
        cell.reset();
    };
    for (const HtmlEvent& event : events) {
        const bool row_or_cell = event.name == "tr" || is_cell(event.name) || event.name == "table";
        if (row_or_cell && event.kind != Kind::text) {
            // The open cell is closed before a new row is added, or its text would land in the
            // wrong row.
            end_cell();
            if (event.kind == Kind::start && event.name == "tr") rows.emplace_back();
            if (event.kind == Kind::start && is_cell(event.name)) {
                // A cell that comes before the first "tr" opens a row of its own.
                if (rows.empty()) rows.emplace_back();
                cell.emplace(true);
            }
        } else if (cell) {
            if (event.kind == Kind::start) cell->on_start_tag(event.name, event.attributes);
            if (event.kind == Kind::end) cell->on_end_tag(event.name);
            if (event.kind == Kind::text) cell->on_text(event.name);
        }
    }
    // Stores a cell that is still open when the events run out.
    end_cell();
    // A row without cells would otherwise become the header or leave an empty line in the table.
    std::erase_if(rows, [](const auto& row) { return row.empty(); });
    return rows;
}

// Short rows are filled up with empty cells: {"a"} in three columns gives "| a |  |  |". The
// caller passes the widest row's size, so resize cuts nothing off.
std::string pipe_row(std::vector<std::string> cells, std::size_t columns) {
    cells.resize(columns);
    std::string line = "|";
    for (const std::string& cell : cells) line += " " + cell + " |";
    return line;
}

std::vector<std::string> pipe_table(const std::vector<HtmlEvent>& events) {
    const std::vector<std::vector<std::string>> rows = table_rows(events);
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    // Empty rows are gone by now, so zero columns means there is no row at all, and rows.front()
    // below must not be reached.
    if (columns == 0) return {};
    std::vector<std::string> lines{pipe_row(rows.front(), columns), pipe_row({}, columns)};
    // Replaces the placeholder line with the delimiter row that Markdown expects under the header,
    // "| --- | --- |" for two columns.
    lines[1] = "|";
    for (std::size_t i = 0; i < columns; ++i) lines[1] += " --- |";
    for (std::size_t i = 1; i < rows.size(); ++i) lines.push_back(pipe_row(rows[i], columns));
    return lines;
}

// The attributes an HTML table keeps; every other is left out.
const std::set<std::string>* kept_attributes(const std::string& tag) {
    // An empty set keeps the tag without attributes. A tag that is not listed gives nullptr, and
    // html_table then drops the tag while its text stays. The map is static, so the returned
    // pointer stays valid.
    static const std::map<std::string, std::set<std::string>> tags{{"table", {}},
                                                                   {"thead", {}},
                                                                   {"tbody", {}},
                                                                   {"tfoot", {}},
                                                                   {"tr", {}},
                                                                   {"td", {"colspan", "rowspan"}},
                                                                   {"th", {"colspan", "rowspan"}},
                                                                   {"caption", {}},
                                                                   {"a", {"href"}},
                                                                   {"img", {"src", "alt"}},
                                                                   {"input", {"type", "checked", "disabled"}},
                                                                   {"div", {}},
                                                                   {"p", {}},
                                                                   {"br", {}},
                                                                   {"hr", {}},
                                                                   {"b", {}},
                                                                   {"strong", {}},
                                                                   {"i", {}},
                                                                   {"em", {}},
                                                                   {"u", {}},
                                                                   {"s", {}},
                                                                   {"strike", {}},
                                                                   {"del", {}},
                                                                   {"sub", {}},
                                                                   {"sup", {}},
                                                                   {"code", {}},
                                                                   {"pre", {}},
                                                                   {"ul", {}},
                                                                   {"ol", {}},
                                                                   {"li", {}},
                                                                   {"blockquote", {}},
                                                                   {"h1", {}},
                                                                   {"h2", {}},
                                                                   {"h3", {}},
                                                                   {"h4", {}},
                                                                   {"h5", {}},
                                                                   {"h6", {}}};
    const auto it = tags.find(tag);
    return it == tags.end() ? nullptr : &it->second;
}

// Elements without content; html_table writes no end tag for them.
bool is_void(const std::string& tag) { return tag == "br" || tag == "hr" || tag == "img" || tag == "input"; }

std::string html_table(const std::vector<HtmlEvent>& events) {
    std::string html;
    // Depth of open "pre" elements; above zero, white space is kept as written.
    int pre = 0;
    for (const HtmlEvent& event : events) {
        if (event.kind == Kind::text) {
            // A text event carries its text in the name field.
            for (const char c : escape_html(event.name, false)) {
                const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
                if (space && pre > 0 && c == '\n') {
                    // A blank line would end the HTML in Markdown.
                    html += "&#10;";
                } else if (space && pre == 0) {
                    // Checking the output's last character collapses blanks across events too: "a
                    // " followed by " b" gives "a b". A tag in between ends in ">", so the blank
                    // after it is kept.
                    if (!html.ends_with(' ')) html += ' ';
                } else {
                    html += c;
                }
            }
            continue;
        }
        const std::set<std::string>* kept = kept_attributes(event.name);
        if (kept == nullptr) continue;
        // A stray end tag leaves the depth at zero instead of making it negative.
        if (event.name == "pre") pre += event.kind == Kind::start ? 1 : (pre > 0 ? -1 : 0);
        if (event.kind == Kind::end) {
            if (!is_void(event.name)) html += "</" + event.name + ">";
            continue;
        }
        html += "<" + event.name;
        for (const auto& [name, value] : event.attributes) {
            if (!kept->contains(name)) continue;
            html += " " + name;
            // An empty value is written as the bare name, as in "disabled".
            if (!value.empty()) html += "=\"" + escape_html(value, true) + "\"";
        }
        html += ">";
    }
    return html;
}

}  // namespace

// The pipe form gives no lines for a table without cells; the HTML form gives exactly one.
std::vector<std::string> gfm_table_lines(const std::vector<HtmlEvent>& events) {
    if (fits_pipe_table(events)) return pipe_table(events);
    return {html_table(events)};
}

}  // namespace larkbox::markup
