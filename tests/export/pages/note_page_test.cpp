#include <string>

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
    EXPECT_EQ(render_note_header(std::nullopt, "Inbox", std::nullopt, {""}, "0000-00-00"),
              "<header class=\"note-header\"><div class=\"note-kicker\">Inbox</div>"
              "<h1 class=\"note-title\">Untitled</h1><div class=\"note-meta\">Created: 0000-00-00</div></header>");
}

TEST(AssetsSection, ImagesTwiceOthersAsLinks) {
    EXPECT_EQ(render_assets_section({}), "");
    EXPECT_EQ(render_assets_section({{"../i/a'b.png", "a'b.png", true}, {"../f/x.pdf", "x<.pdf", false}}),
              "<hr/><h2>Attachments</h2><ul><li><a href=\"../i/a&#x27;b.png\">a'b.png</a><br/>"
              "<img src=\"../i/a&#x27;b.png\" /></li><li><a href=\"../f/x.pdf\">x&lt;.pdf</a></li></ul>");
}

TEST(NotePage, LinesAndStyleSheet) {
    const std::string css(note_page_css());
    EXPECT_TRUE(css.starts_with(":root {\n  color-scheme: light;\n"));
    EXPECT_TRUE(css.ends_with("  color: #334155;\n}\n"));
    EXPECT_NE(css.find("a:hover { text-decoration: underline; }\n\n.note-header {\n"), std::string::npos);
    EXPECT_EQ(css.find("\n\n"), css.find("a:hover") + std::string("a:hover { text-decoration: underline; }").size());

    std::string page = render_note_page({std::nullopt, "<header/>", "<p>x</p>\n<p>y</p>", ""});
    EXPECT_EQ(page, "<!doctype html>\n<html>\n<head>\n  <meta charset=\"utf-8\" />\n"
                    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n"
                    "  <title>Untitled</title>\n  <style>\n" +
                        css +
                        "  </style>\n</head>\n<body>\n  <div class=\"container\">\n<header/>\n<p>x</p>\n<p>y</p>\n"
                        "\n  </div>\n</body>\n</html>\n");
}

}  // namespace
}  // namespace larkbox::exports
