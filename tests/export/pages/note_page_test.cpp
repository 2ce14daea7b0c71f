/*
 * Pins the HTML of an exported note page, first piece by piece and then put together. Header,
 * attachment list and breadcrumbs are each rendered alone from plain values and compared as whole
 * strings, so a change of markup, order or escaping fails here. The page test passes short
 * ready-made fragments to render_note_page, which shows where each one lands and that it goes in
 * unescaped.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/pages/note_page.h"
#include "export/pages/page_assets.h"

namespace larkbox::exports {
namespace {

TEST(NoteHeader, LocationTitleTagsAndDate) {
    EXPECT_EQ(
        render_note_header(std::string("Roadmap <1>"), "Projects", std::string("Work"), {"a&b", "", "x"}, "2021-03-04"),
        "<header class=\"note-header\"><div class=\"note-kicker\">Work / Projects</div>"
        "<h1 class=\"note-title\">Roadmap &lt;1&gt;</h1><div class=\"tag-row\">"
        "<span class=\"tag-pill\">a&amp;b</span><span class=\"tag-pill\">x</span></div>"
        "<div class=\"note-meta\">Created: 2021-03-04</div></header>");
    // Without a title the heading falls back to Untitled, and without a stack the kicker is the
    // notebook name alone. A tag list holding only an empty string drops the whole tag row, not
    // just the pill.
    EXPECT_EQ(render_note_header(std::nullopt, "Inbox", std::nullopt, {""}, "0000-00-00"),
              "<header class=\"note-header\"><div class=\"note-kicker\">Inbox</div>"
              "<h1 class=\"note-title\">Untitled</h1><div class=\"note-meta\">Created: 0000-00-00</div></header>");
}

TEST(AssetsSection, ImagesTwiceOthersAsLinks) {
    EXPECT_EQ(render_assets_section({}), "");
    // An apostrophe becomes &#x27; inside an attribute but stays as it is in the link text.
    EXPECT_EQ(render_assets_section({{"../i/a'b.png", "a'b.png", true}, {"../f/x.pdf", "x<.pdf", false}}),
              "<hr/><h2>Attachments</h2><ul><li><a href=\"../i/a&#x27;b.png\">a'b.png</a><br/>"
              "<img src=\"../i/a&#x27;b.png\" /></li><li><a href=\"../f/x.pdf\">x&lt;.pdf</a></li></ul>");
}

TEST(NotePage, LinesAndStyleSheet) {
    const std::string css(note_page_css());
    EXPECT_TRUE(css.starts_with(":root {\n  color-scheme: light;\n"));
    EXPECT_TRUE(css.ends_with("  color: #334155;\n}\n"));
    EXPECT_NE(css.find("a:hover { text-decoration: underline; }\n\n.note-header {\n"), std::string::npos);
    // find gives the first blank line of the sheet, so this also holds that no rule before a:hover
    // is followed by one.
    EXPECT_EQ(css.find("\n\n"), css.find("a:hover") + std::string("a:hover { text-decoration: underline; }").size());

    // With the last two fields empty, nothing stands above the header, but a blank line remains
    // between the body and the closing div.
    std::string page = render_note_page({std::nullopt, "<header/>", "<p>x</p>\n<p>y</p>", "", ""});
    EXPECT_EQ(page, "<!doctype html>\n<html>\n<head>\n  <meta charset=\"utf-8\" />\n"
                    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
                    "  <title>Untitled</title>\n  <style>\n" +
                        css +
                        "  </style>\n</head>\n<body>\n  <div class=\"container\">\n<header/>\n<p>x</p>\n<p>y</p>\n"
                        "\n  </div>\n</body>\n</html>\n");

    // The navigation is the last field yet comes first in the container, above the header.
    page = render_note_page({std::string("T"), "<header/>", "b", "", "<nav/>"});
    EXPECT_NE(page.find("<div class=\"container\">\n<nav/>\n<header/>\nb\n"), std::string::npos);
}

// The links lead from any depth back to the index, and to the notebook's
// view by the key the index selects it with; names stay text.
TEST(Breadcrumbs, IndexAndNotebookLinksFromEveryDepth) {
    struct Case {
        std::string page;
        std::string notebook;
        std::optional<std::string> stack;
        std::string expected;
    };
    // One "../" is needed for each folder in the page path: Notebooks/Inbox/a.html has two, so its
    // links start with ../../. The fragment is stack, "::" and notebook, percent-encoded; with no
    // stack it begins with the bare separator, %3A%3AInbox. The last case has the folder A_B for
    // the notebook "A/B <#1>", so the key must come from the name and not from the path.
    const std::vector<Case> cases{
        {"Notebooks/Inbox/a.html", "Inbox", std::nullopt,
         "<nav class=\"breadcrumbs\"><a href=\"../../index.html\">All Notes</a><span class=\"crumb-sep\">/</span>"
         "<a href=\"../../index.html#nb=%3A%3AInbox\">Inbox</a></nav>"},
        {"Notebooks/Work/Plans/a.html", "Plans", std::string("Work"),
         "<nav class=\"breadcrumbs\"><a href=\"../../../index.html\">All Notes</a><span class=\"crumb-sep\">/</span>"
         "<span>Work</span><span class=\"crumb-sep\">/</span>"
         "<a href=\"../../../index.html#nb=Work%3A%3APlans\">Plans</a></nav>"},
        {"Notebooks/R&D/A_B/a.html", "A/B <#1>", std::string("R&D"),
         "<nav class=\"breadcrumbs\"><a href=\"../../../index.html\">All Notes</a><span class=\"crumb-sep\">/</span>"
         "<span>R&amp;D</span><span class=\"crumb-sep\">/</span>"
         "<a href=\"../../../index.html#nb=R%26D%3A%3AA%2FB%20%3C%231%3E\">A/B &lt;#1&gt;</a></nav>"},
    };
    for (const Case& c : cases) EXPECT_EQ(render_breadcrumbs(c.page, c.notebook, c.stack), c.expected) << c.page;
}

}  // namespace
}  // namespace larkbox::exports
