/*
 * Holds html_to_markdown to the exact text it returns for small pieces of HTML, and
 * markdown_link_destination to the cases where it puts angle brackets around a destination. One
 * table of named input and output pairs feeds a single parameterised test, so a new conversion
 * rule needs a new row and no new code. Two plain tests follow, for input too large to sit in the
 * table and for the link destination function called directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "markup/html_to_markdown.h"

namespace larkbox::markup {
namespace {

// One row of the table. The name becomes part of the test's name, so it has to be unique in the
// table and made of letters, digits and underscores.
struct MarkdownCase {
    const char* name;
    std::string html;
    // Compared byte for byte, so the blank lines between blocks and the final newline are part of
    // what a row pins.
    std::string markdown;
};

class HtmlMarkdown : public ::testing::TestWithParam<MarkdownCase> {};

TEST_P(HtmlMarkdown, Converts) { EXPECT_EQ(html_to_markdown(GetParam().html), GetParam().markdown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmlMarkdown,
    ::testing::Values(
        MarkdownCase{"two_divs", "<div>Hello</div><div>World</div>", "Hello\n\nWorld\n"},
        MarkdownCase{"heading_runs_into_text", "<h2>Plan</h2>next", "## Plannext\n"},
        MarkdownCase{"heading_then_div", "<h2>Plan</h2><div>next</div>", "## Plan\n\nnext\n"},
        MarkdownCase{"unordered_list", "<ul><li>a</li><li>b</li></ul>", "- a\n- b\n"},
        MarkdownCase{"ordered_list", "<ol><li>a</li><li>b</li></ol>", "1. a\n1. b\n"},
        MarkdownCase{"nested_list_not_indented", "<ul><li>a<ul><li>b</li></ul></li></ul>", "- a\n\n- b\n"},
        MarkdownCase{"item_without_list", "<li>x</li>", "- x\n"},
        MarkdownCase{"code_in_pre", "<pre><code>x = 1</code></pre>", "```\nx = 1\n```\n"},
        MarkdownCase{"inline_code", "a <code>b</code>", "a `b`\n"},
        MarkdownCase{"stray_pre_end_never_below_zero", "</pre></pre><code>c</code>", "```\n\n```\n`c`\n"},
        MarkdownCase{"link", "<a href=\"notes/page.html\">site</a>", "[site](notes/page.html)\n"},
        MarkdownCase{"empty_link_text_uses_href", "<a href=\"https://e.org\"> </a>",
                     "[https://e.org](https://e.org)\n"},
        MarkdownCase{"link_without_href", "<a>text</a>", "[text]()\n"},
        MarkdownCase{"image_with_blank", "<img src=\"a b.png\" alt=\"\">", "![](<a b.png>)\n"},
        MarkdownCase{"image_with_parenthesis", "<img src=\"a(1).png\" alt=\"pic\"/>", "![pic](<a(1).png>)\n"},
        MarkdownCase{"image_inside_link_comes_first", "<a href=\"x\">see <img src=\"i.png\"></a>",
                     "![](i.png)[see](x)\n"},
        MarkdownCase{"unclosed_link_text_dropped", "a<a href=\"x\">lost", "a\n"},
        MarkdownCase{"bold_italic", "<b>B</b><strong>S</strong><i>I</i><em>E</em>", "**B****S***I**E*\n"},
        MarkdownCase{"entities_decoded_markup_characters_escaped", "a &amp; b *c* &lt;d&gt; &copy2024 &#x1F600; &#128;",
                     "a & b *c* &lt;d> \xC2\xA9"
                     "2024 \xF0\x9F\x98\x80 \xE2\x82\xAC\n"},
        // Viewers that allow HTML would run it: text never becomes markup.
        MarkdownCase{"escaped_script_stays_text", "<div>&lt;script&gt;alert(1)&lt;/script&gt;</div>",
                     "&lt;script>alert(1)&lt;/script>\n"},
        MarkdownCase{"link_text_and_alt_escaped",
                     "<a href=\"x\">&lt;b&gt;</a><img src=\"i.png\" alt=\"&lt;i&gt;\"><a href=\"a&lt;b\"></a>",
                     "[&lt;b>](x)![&lt;i>](i.png)[a&lt;b](a<b)\n"},
        MarkdownCase{"code_shows_angle_brackets_as_written",
                     "<pre><code>#include &lt;x&gt; &amp;&amp;</code></pre><code>a&lt;b</code>",
                     "```\n#include <x> &&\n```\n`a<b`\n"},
        MarkdownCase{"backtick_may_end_code_so_the_rest_is_escaped",
                     "<code>a&lt;`&lt;b&gt;</code><pre>&lt;i&gt;<b>```</b>&lt;script&gt;</pre>&lt;",
                     "`a<`&lt;b>`\n\n```\n<i>**```**&lt;script>\n```\n&lt;\n"},
        MarkdownCase{"checkboxes_keep_their_state",
                     "<div><input type=\"checkbox\" disabled checked />done</div>"
                     "<div><input type=\"CHECKBOX\" disabled>open</div><input type=\"text\" checked>",
                     "[x] done\n\n[ ] open\n"},
        MarkdownCase{"attribute_entities_decoded", "<a href=\"?a=1&amp;b=2\">q</a>", "[q](?a=1&b=2)\n"},
        MarkdownCase{"br_and_unknown_tags", "a<br/>b<span>c</span><table><tr><td>d</td></tr></table>", "a\nbcd\n"},
        MarkdownCase{"newline_runs_and_unicode_space_trimmed", "\xC2\xA0<p>a</p>\n\n\n<p>b</p>\n\xE3\x80\x80",
                     "a\n\nb\n"},
        MarkdownCase{"comments_and_declarations_ignored", "<!doctype html><!-- c -->x<?pi?>", "x\n"},
        MarkdownCase{"lone_angle_bracket_is_text", "1 < 2 <3", "1 < 2 <3\n"},
        // The text reads as written; only what would turn into markup is escaped.
        MarkdownCase{"ampersands_read_as_written", "<div>Plan &amp; do, AT&amp;T, a &amp;&amp; b, &amp;c;</div>",
                     "Plan & do, AT&T, a && b, &c;\n"},
        MarkdownCase{"text_that_would_be_a_reference_escaped",
                     "&amp;copy; &amp;#169; &amp;#x1F600; &amp;amp; &amp;#; &amp;#xZ;",
                     "&amp;copy; &amp;#169; &amp;#x1F600; &amp;amp; &#; &#xZ;\n"},
        MarkdownCase{"text_that_would_be_a_tag_escaped", "a&lt;b &lt;/i&gt; &lt;!-- c --&gt; &lt;?x?&gt; x&lt;",
                     "a&lt;b &lt;/i> &lt;!-- c --> &lt;?x?> x&lt;\n"},
        MarkdownCase{"indented_line_reads_as_written", "<div>int f()</div><div>    return a &lt; b &amp;&amp; c;</div>",
                     "int f()\n\n    return a < b && c;\n"},
        // The editors' code block stays a code block, its lines as lines.
        MarkdownCase{
            "code_block_fenced",
            "<div>before</div><div style=\"-en-codeblock:true; font-family: Monaco\">\n<div>int f() {</div>\n"
            "<div>&nbsp;&nbsp;&nbsp; return a &lt; b &amp;&amp; *c*;<br/>}</div><div><b>x</b></div></div>after",
            "before\n\n```\nint f() {\n    return a < b && *c*;\n}\nx\n```\n\nafter\n"},
        MarkdownCase{"code_block_fence_outgrows_backticks",
                     "<div style=\"--en-codeblock:true\"><div>```</div><div><div>nested</div></div></div>",
                     "````\n```\nnested\n````\n"},
        MarkdownCase{"unclosed_code_block_ends_the_file", "<div style=\"--en-codeblock:true\"><div>x &lt; y",
                     "```\nx < y\n```\n"}),
    [](const ::testing::TestParamInfo<MarkdownCase>& param_info) { return std::string(param_info.param.name); });

// Four tags opened ten thousand times over, then one very long text. No time is measured, so a
// conversion that grows faster than its input shows as a long run, not as a failed check.
TEST(HtmlMarkdown, HostileInputStaysLinear) {
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += "<a href=\"x\"><ul><pre><b>";
    deep += "t";
    for (int i = 0; i < 10000; ++i) deep += "</b></pre></ul></a>";
    std::string markdown = html_to_markdown(deep);
    // The link around the innermost text has to come out whole; the fences and list markers around
    // it are left unchecked.
    EXPECT_NE(markdown.find("[t](x)"), std::string::npos);

    std::string big(10 * 1024 * 1024, 'a');
    // The tag cut off by the end of the input is dropped, and the 10 MiB before it are kept.
    // EXPECT_TRUE on == keeps a failure from printing both strings.
    EXPECT_TRUE(html_to_markdown(big + "<div") == big + "\n");
}

TEST(MarkdownLinkDestination, WrapsOnlyWhenNeeded) {
    // Nothing is wrapped for an empty destination, in line with the table's [text]() row.
    EXPECT_EQ(markdown_link_destination(""), "");
    EXPECT_EQ(markdown_link_destination("a/b.png"), "a/b.png");
    EXPECT_EQ(markdown_link_destination("a\tb"), "<a\tb>");
    // A no-break space (C2 A0) counts as a blank too. The literal is split because b is a hex
    // digit and would be read into the escape.
    EXPECT_EQ(markdown_link_destination("a\xC2\xA0"
                                        "b"),
              "<a\xC2\xA0"
              "b>");
    // One parenthesis is enough to wrap, since a bare ) would end the Markdown link early.
    EXPECT_EQ(markdown_link_destination("x)"), "<x)>");
}

}  // namespace
}  // namespace larkbox::markup
