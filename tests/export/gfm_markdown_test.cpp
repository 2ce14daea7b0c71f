// GitHub-flavoured Markdown files: the converter's text for each kind of
// markup, and what a GitHub Markdown renderer (cmark-gfm) and a YAML reader
// make of the files the larkbox binary writes.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "export/pages/markdown_front_matter.h"
#include "markup/enml_to_html.h"
#include "markup/html_to_gfm.h"
#include "storage/config_storage.h"
#include "storage/db_schema.h"
#include "storage/note_storage.h"
#include "storage/notebook_storage.h"
#include "storage/sqlite_storage.h"
#include "support/process.h"
#include "support/read_file.h"
#include "support/temp_dir.h"

namespace larkbox::exports {
namespace {

namespace fs = std::filesystem;
using evernote::edam::Note;

// Holds one table of ENML bodies with the Markdown and HTML expected of each, and uses it twice:
// the converter is called on its own, and the binary exports the same bodies as notes whose files
// are compared and then rendered by cmark-gfm. Further tests cover the plain flavour, which is the
// default, the rewriting of files when the flavour changes, and the front matter as a YAML reader
// sees it. The export tests share a fixture that makes a database with one notebook; notes are
// added first, then the binary runs, then files are read by note title.
struct GfmCase {
    // Serves as the test's name, the note's title and the file's name, so it has to be unique and
    // made of letters, digits and underscores, the characters GoogleTest takes in a parameter
    // name.
    const char* name;
    std::string enml_body;
    // Compared byte for byte, the newline at the end included, both with the converter's result
    // and with the exported file after its front matter.
    std::string markdown;
    // cmark-gfm's HTML with the line breaks that follow a tag taken out.
    std::string html;
};

// The list is built on the first call, which comes from the instantiation below while the
// program's globals are still being set up. As a local static it is ready whenever it is asked
// for, and the reference stays valid for the whole run.
const std::vector<GfmCase>& gfm_cases() {
    // The cases pin down when markup changes form. A code fence is longer than the longest run of
    // backticks inside, so a line of three gives a fence of four. A table with merged cells, a
    // nested table or a code block stays HTML without its style and event attributes, and line
    // breaks in its code become &#10;, because a blank line would end the HTML block. Backslashes
    // appear only where the text would be read as markup: "1. no" at a line's start gets one, "1.5
    // kg" does not.
    static const std::vector<GfmCase> cases{
        GfmCase{"table_pipe",
                "<table><tr><th>Name</th><th>Qty</th></tr><tr><td>a|b</td><td><div>1</div><div>2</div></td></tr><tr>"
                "<td><b>x</b></td></tr></table>",
                "| Name | Qty |\n"
                "| --- | --- |\n"
                "| a\\|b | 1<br>2 |\n"
                "| **x** |  |\n",
                "<table><thead><tr><th>Name</th><th>Qty</th></tr></thead><tbody><tr><td>a|b</td><td>1<br>2</td></tr>"
                "<tr><td><strong>x</strong></td><td></td></tr></tbody></table>"},
        GfmCase{"table_merged_cells",
                "<table><tr><td colspan=\"2\">wide &amp; <i>tall</i></td></tr><tr><td>1</td>"
                "<td onclick=\"x()\" style=\"color:red\">2</td></tr></table>",
                "<table><tr><td colspan=\"2\">wide &amp; <i>tall</i></td></tr><tr><td>1</td><td>2</td></tr></table>\n",
                "<table><tr><td colspan=\"2\">wide &amp; <i>tall</i></td></tr><tr><td>1</td><td>2</td></tr></table>"},
        GfmCase{"table_nested", "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>",
                "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>\n",
                "<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>"},
        GfmCase{"table_with_code", "<table><tr><td><pre>a\n\nb</pre></td><td><ul><li>i</li></ul></td></tr></table>",
                "<table><tr><td><pre>a&#10;&#10;b</pre></td><td><ul><li>i</li></ul></td></tr></table>\n",
                "<table><tr><td><pre>a&#10;&#10;b</pre></td><td><ul><li>i</li></ul></td></tr></table>"},
        GfmCase{"todo_lines",
                "<div><en-todo checked=\"true\"/>Buy milk</div><div><en-todo checked=\"false\"/>Call <i>Bob</i></div>"
                "<div>after</div>",
                "- [x] Buy milk\n"
                "- [ ] Call *Bob*\n"
                "\n"
                "after\n",
                "<ul><li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> Buy milk</li><li>"
                "<input type=\"checkbox\" disabled=\"\" /> Call <em>Bob</em></li></ul><p>after</p>"},
        GfmCase{"todo_in_text", "<div>Say <en-todo checked=\"true\"/> yes</div>", "Say \\[x\\] yes\n",
                "<p>Say [x] yes</p>"},
        GfmCase{"todo_list",
                "<ul style=\"--en-todo:true;\"><li style=\"--en-checked:true;\"><div>done</div></li>"
                "<li style=\"--en-checked:false;\"><div>open</div></li></ul>",
                "- [x] done\n"
                "- [ ] open\n",
                "<ul><li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> done</li><li>"
                "<input type=\"checkbox\" disabled=\"\" /> open</li></ul>"},
        GfmCase{"todo_in_item", "<ul><li><en-todo checked=\"true\"/>x</li></ul>", "- [x] x\n",
                "<ul><li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> x</li></ul>"},
        GfmCase{
            "code_block_language",
            "<div style=\"box-sizing: border-box; --en-codeblock:true; --en-syntaxLanguage:python;\"><div>"
            "def f():</div><div>&nbsp; &nbsp; return 1</div><div><br/></div><div>x = \"&lt;a&gt;\"</div></div>",
            "```python\n"
            "def f():\n"
            "    return 1\n"
            "\n"
            "x = \"<a>\"\n"
            "```\n",
            "<pre><code class=\"language-python\">def f():\n    return 1\n\nx = &quot;&lt;a&gt;&quot;\n</code></pre>"},
        GfmCase{"code_block_legacy",
                "<div style=\"font-family: Monaco; -en-codeblock:true;\"><div>```</div><div>``` `` x</div></div>",
                "````\n"
                "```\n"
                "``` `` x\n"
                "````\n",
                "<pre><code>```\n``` `` x\n</code></pre>"},
        GfmCase{"pre_code_class",
                "<pre><code class=\"language-c++\">if (a &lt; b &amp;&amp; c)\n  return;\n</code></pre>",
                "```c++\n"
                "if (a < b && c)\n"
                "  return;\n"
                "```\n",
                "<pre><code class=\"language-c++\">if (a &lt; b &amp;&amp; c)\n  return;\n</code></pre>"},
        GfmCase{"inline_code", "<div>Run <code>a`b</code> and <code>`x</code> and <code>y|z</code></div>",
                "Run ``a`b`` and `` `x `` and `y|z`\n",
                "<p>Run <code>a`b</code> and <code>`x</code> and <code>y|z</code></p>"},
        GfmCase{
            "escapes",
            "<div>"
            "*a* _b_ [c](d) \\e `f` ~g~ |h| &lt;script&gt;alert(1)&lt;/script&gt; &amp;copy; &lt;!-- c --&gt;</div>"
            "<div># not heading</div><div>- not item</div><div>+ no</div><div>1. no</div><div>2) no</div><div>"
            "&gt; no</div><div>=</div><div>---</div><div>    not code</div>",
            "\\*a\\* \\_b\\_ \\[c\\](d) \\e \\`f\\` \\~g\\~ \\|h\\| \\<script>alert(1)\\</script> \\&copy; \\<!-- c -->\n"
            "\n"
            "\\# not heading\n"
            "\n"
            "\\- not item\n"
            "\n"
            "\\+ no\n"
            "\n"
            "1\\. no\n"
            "\n"
            "2\\) no\n"
            "\n"
            "\\> no\n"
            "\n"
            "\\=\n"
            "\n"
            "\\---\n"
            "\n"
            "not code\n",
            "<p>"
            "*a* _b_ [c](d) \\e `f` ~g~ |h| &lt;script&gt;alert(1)&lt;/script&gt; &amp;copy; &lt;!-- c --&gt;</p>"
            "<p># not heading</p><p>- not item</p><p>+ no</p><p>1. no</p><p>2) no</p><p>&gt; no</p><p>=</p><p>"
            "---</p><p>not code</p>"},
        GfmCase{"lists",
                "<ul><li>one<ul><li>two<ol><li>deep</li></ol></li></ul></li><li>three</li></ul><ol start=\"3\"><li>"
                "c</li><li>d</li></ol>",
                "- one\n"
                "  - two\n"
                "    1. deep\n"
                "- three\n"
                "\n"
                "3. c\n"
                "4. d\n",
                "<ul><li>one\n<ul><li>two\n<ol><li>deep</li></ol></li></ul></li><li>three</li></ul><ol start=\"3\"><li>"
                "c</li><li>d</li></ol>"},
        GfmCase{
            "links_and_images",
            "<div><a href=\"https://e.org/a b(c)?x=1&amp;y=2\">the <b>site</b></a> <a href=\"https://e.org/only\">"
            "</a> <img src=\"../img/a b.png\" alt=\"a *b*\"/></div>",
            "[the **site**](https://e.org/a%20b\\(c\\)?x=1\\&y=2) [https://e.org/only](https://e.org/only) ![a \\*b\\*](../img/a%20b.png)\n",
            "<p><a href=\"https://e.org/a%20b(c)?x=1&amp;y=2\">the <strong>site</strong></a>"
            " <a href=\"https://e.org/only\">https://e.org/only</a> <img src=\"../img/a%20b.png\" alt=\"a *b*\" /></p>"},
        GfmCase{"emphasis_spaces", "<div>a<b> bold </b>b<i></i>c<s>gone</s></div>", "a **bold** bc~~gone~~\n",
                "<p>a <strong>bold</strong> bc<del>gone</del></p>"},
        GfmCase{"headings", "<h1>Title</h1><div>text</div><h3># hash</h3><h2>C# and #</h2>",
                "# Title\n"
                "\n"
                "text\n"
                "\n"
                "### \\# hash\n"
                "\n"
                "## C# and \\#\n",
                "<h1>Title</h1><p>text</p><h3># hash</h3><h2>C# and #</h2>"},
        GfmCase{"text_reads_as_written",
                "<div>Plan &amp; do: AT&amp;T, a &lt; b &amp;&amp; c, snake_case_name, C:\\Users\\me, 1.5 kg</div>"
                "<div>#hashtag -x +1 =&gt; 3.</div><div>1.5</div>",
                "Plan & do: AT&T, a < b && c, snake_case_name, C:\\Users\\me, 1.5 kg\n"
                "\n"
                "#hashtag -x +1 => 3.\n"
                "\n"
                "1.5\n",
                "<p>Plan &amp; do: AT&amp;T, a &lt; b &amp;&amp; c, snake_case_name, C:\\Users\\me, 1.5 kg</p>"
                "<p>#hashtag -x +1 =&gt; 3.</p><p>1.5</p>"},
        GfmCase{"escaped_only_where_it_would_be_markup",
                "<div>__init__ a_ _b x\\ \\* &amp;amp; &amp;#38; a&lt;b&gt;</div><div>&lt;div&gt;</div>",
                "\\_\\_init\\_\\_ a\\_ \\_b x\\\\ \\\\\\* \\&amp; \\&#38; a\\<b>\n"
                "\n"
                "\\<div>\n",
                "<p>__init__ a_ _b x\\ \\* &amp;amp; &amp;#38; a&lt;b&gt;</p><p>&lt;div&gt;</p>"},
        GfmCase{"line_through_style",
                "<div><span style=\"text-decoration: line-through;\">gone</span> "
                "<span style=\"color:red;text-decoration-line:underline LINE-THROUGH\">old <span>still</span> "
                "struck</span> kept <strike>s</strike> <del>d</del></div>",
                "~~gone~~ ~~old still struck~~ kept ~~s~~ ~~d~~\n",
                "<p><del>gone</del> <del>old still struck</del> kept <del>s</del> <del>d</del></p>"},
        GfmCase{"quote_and_breaks",
                "<blockquote><div>q1</div><div>q2<br/>q3</div></blockquote><div>l1<br/>l2<br/></div><hr/><div>"
                "end</div>",
                "> q1\n"
                ">\n"
                "> q2\\\n"
                "> q3\n"
                "\n"
                "l1\\\n"
                "l2\n"
                "\n"
                "---\n"
                "\n"
                "end\n",
                "<blockquote><p>q1</p><p>q2<br />q3</p></blockquote><p>l1<br />l2</p><hr /><p>end</p>"},
    };
    return cases;
}

// The body goes in as it stands, so a literal ampersand or angle bracket in a case has to be
// written as an entity already.
std::string enml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE en-note SYSTEM "
           "\"http://xml.evernote.com/pub/enml2.dtd\"><en-note>" +
           body + "</en-note>";
}

class GfmMarkdown : public ::testing::TestWithParam<GfmCase> {};

TEST_P(GfmMarkdown, Converts) {
    // Goes through both converters in memory, ENML to HTML and HTML to Markdown. If a case passes
    // here but fails in FilesRenderAsExpected, the cause lies in the export around them or in the
    // rendering.
    EXPECT_EQ(markup::html_to_gfm(markup::enml_to_html_body(enml(GetParam().enml_body), {})), GetParam().markdown);
}

INSTANTIATE_TEST_SUITE_P(Cases, GfmMarkdown, ::testing::ValuesIn(gfm_cases()),
                         [](const ::testing::TestParamInfo<GfmCase>& param_info) {
                             // Without this function GoogleTest would number the cases; with it a
                             // failure reads Converts/table_pipe.
                             return std::string(param_info.param.name);
                         });

// The parameterised tests run under the name Cases/GfmMarkdown, so this plain TEST belongs to a
// separate suite although the first name is the same.
TEST(GfmMarkdown, UnclosedMarkupStillEndsTheFile) {
    // Empty input gives an empty text, without the newline that ends the other results.
    EXPECT_EQ(markup::html_to_gfm(""), "");
    // The second cell ends the first, and the end of the input closes cell, row and table. A
    // GitHub table needs a header, so the only row becomes it and the delimiter row follows.
    EXPECT_EQ(markup::html_to_gfm("<table><tr><td>a<td>b"), "| a | b |\n| --- | --- |\n");
    // The closing fence is written even though the element never ends; an open fence would take in
    // whatever came after it.
    EXPECT_EQ(markup::html_to_gfm("<pre>x"), "```\nx\n```\n");
    // The text of a link that is never closed does not reach the output, while the text before it
    // does.
    EXPECT_EQ(markup::html_to_gfm("a<a href=\"x\">lost"), "a\n");
    // A link's text cannot hold a table in Markdown, so just the text of the cells is left, joined
    // without a space.
    EXPECT_EQ(markup::html_to_gfm("<a href=\"x\"><table><tr><td>a</td><td>b</td></tr></table></a>"), "[ab](x)\n");
}

// Bounds the size of the output for 10,000 nested levels. The second pair has text at each level:
// indenting level n by 2n spaces would take 2 * (1 + ... + 10000), about 100 million bytes, while
// its input of 560,001 bytes allows fewer than 2,240,004.
TEST(GfmMarkdown, HostileNestingStaysLinear) {
    const std::pair<std::string, std::string> levels[] = {
        {"<a href=\"x\"><ul><li><blockquote><b>", "</b></blockquote></li></ul></a>"},
        {"<ul><li>x<blockquote><div>y</div>", "</blockquote></li></ul>"},
        {"<table><tr><td><a href=\"x\">", "</a></td></tr></table>"}};
    for (const auto& [open, close] : levels) {
        // All the opening tags, one letter, then all the closing tags, so the letter sits at the
        // deepest level and each element is closed in the right order.
        std::string deep;
        for (int i = 0; i < 10000; ++i) deep += open;
        deep += "t";
        for (int i = 0; i < 10000; ++i) deep += close;
        const std::string markdown = markup::html_to_gfm(deep);
        EXPECT_NE(markdown.find('t'), std::string::npos) << open;
        EXPECT_LT(markdown.size(), 4 * deep.size()) << open;
    }
}

// The notes of the cases in one notebook of a real database, exported by
// the binary.
class GfmExport : public ::testing::Test {
protected:
    // Makes the schema before the storage opens the file. The storage is local to the constructor,
    // so it is gone before a test adds notes or starts the binary.
    GfmExport() {
        storage::initialize_db(db_);
        storage::SqliteStorage storage(db_);
        storage.config().set_config_value("DB_VERSION", "8");
        evernote::edam::Notebook notebook;
        notebook.__set_guid("nb-1");
        notebook.__set_name("Cases");
        storage.notebooks().add_notebooks({notebook});
    }

    // Each note gets the same two times, so only guid, title and body tell notes apart. The guid
    // has to be new for each note of a test.
    void add(const std::string& guid, const std::string& title, const std::string& body) {
        Note note;
        note.__set_guid(guid);
        note.__set_title(title);
        note.__set_notebookGuid("nb-1");
        note.__set_active(true);
        note.__set_content(enml(body));
        note.__set_created(1614816000000);  // 2021-03-04 UTC
        // This is 3,661 seconds after the creation time, which makes it 01:01:01 on the same day,
        // with hour, minute and second all different from zero.
        note.__set_updated(1614819661000);
        add(note);
    }

    // Opens the database for this one note and closes it at the end of the statement, so the test
    // keeps no storage open while the binary works on the file.
    void add(const Note& note) const { storage::SqliteStorage(db_).notes().add_note(note); }

    // Returns the result unchecked, because one test expects the run to fail; each caller has to
    // look at the exit code itself. The Markdown does not go to out_ but to a folder beside it
    // with _md added, which is where md_file looks.
    test::ProcessResult export_md(const std::vector<std::string>& options) const {
        std::vector<std::string> args{"export", "-d", db_.string(), "--export-md", out_.string()};
        args.insert(args.end(), options.begin(), options.end());
        return test::run_larkbox(args);
    }

    // Holds for titles that can be file names as they are. For others only the folder part of the
    // path is of use.
    fs::path md_file(const std::string& title) const {
        return dir_ / "out_md" / "Notebooks" / "Cases" / (title + ".md");
    }

    // Has to be declared before db_ and out_, since members are initialised in this order and both
    // paths are made from it.
    test::TempDir dir_;
    fs::path db_ = dir_ / "larkbox.db";
    fs::path out_ = dir_ / "out";
};

// The Markdown after its front matter.
std::string body_of(const std::string& file) {
    // A file without front matter comes back whole, so the same call serves files of both
    // flavours.
    if (!file.starts_with("---\n")) return file;
    const std::size_t end = file.find("\n---\n");
    if (end == std::string::npos) return file;
    // Five is the length of the closing marker with the newlines on both sides. After the front
    // matter of a file that ends in "---", a blank line and "done", this leaves a newline and
    // "done".
    std::string body = file.substr(end + 5);
    // Removes just one newline, the blank line after the front matter. A second one would stay and
    // make the comparison fail.
    return body.starts_with('\n') ? body.substr(1) : body;
}

// The HTML a GitHub renderer makes of the Markdown, raw HTML let through so
// that markup leaking out of a note's text would show.
std::string render_markdown(const std::string& markdown, std::vector<std::string> argv) {
    test::ProcessOptions options;
    options.stdin_text = markdown;
    options.timeout = std::chrono::seconds(30);
    // Goes in front of what the caller passed, so the program comes first and the extension
    // options follow.
    argv.insert(argv.begin(), {CMARK_GFM_EXECUTABLE, "--unsafe"});
    const auto r = test::run_process(argv, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string html;
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        // Drops a newline only when the character before it in the renderer's output ends a tag:
        // the one between two list items goes, the one after the word in "one" with a nested list
        // stays. Lines of code keep theirs even after a greater-than sign, because the renderer
        // writes that as an entity ending in a semicolon.
        if (!(r.out[i] == '\n' && i > 0 && r.out[i - 1] == '>')) html += r.out[i];
    }
    return html;
}

std::string render_gfm(const std::string& markdown) {
    // Tables, task lists and strikethrough are extensions to CommonMark; without them the pipes,
    // the [x] and the tildes would come out as plain text.
    return render_markdown(markdown, {"-e", "table", "-e", "tasklist", "-e", "strikethrough"});
}
// Without extensions, since the plain flavour is meant to be readable by any CommonMark reader.
std::string render_commonmark(const std::string& markdown) { return render_markdown(markdown, {}); }

void skip_without_renderer() {
    if (std::string(CMARK_GFM_EXECUTABLE).empty())
        GTEST_SKIP() << "cmark-gfm is not installed (scripts/install-deps.sh)";
}

TEST_F(GfmExport, FilesRenderAsExpected) {
    skip_without_renderer();
    int n = 0;
    // Adds all cases before the one export, with guids counted from guid-1, so each case is also
    // converted in the company of the others.
    for (const GfmCase& c : gfm_cases()) add("guid-" + std::to_string(++n), c.name, c.enml_body);
    const auto r = export_md({"--markdown-flavor", "gfm"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const GfmCase& c : gfm_cases()) {
        SCOPED_TRACE(c.name);
        const std::string body = body_of(test::read_file(md_file(c.name)));
        // The same expected text as for the converter alone, so apart from the front matter the
        // export may add or change nothing.
        EXPECT_EQ(body, c.markdown);
        EXPECT_EQ(render_gfm(body), c.html);
    }
}

// The plain flavour as a CommonMark reader shows it: the text as written,
// code blocks as code, nothing of the text turned into markup.
TEST_F(GfmExport, PlainFilesShowTheTextAsWritten) {
    skip_without_renderer();
    struct PlainCase {
        const char* name;
        std::string enml_body;
        std::string markdown;
        std::string html;
    };
    // This flavour protects text with entities instead of backslashes, and again only where
    // needed: "a < b" stays, while a bracket directly before a letter becomes &lt;, and &copy;
    // written as text gets &amp;. Four leading spaces are kept too, so an indented line shows as
    // code, where the GitHub flavour removes them.
    const std::vector<PlainCase> cases{
        {"ampersands", "<div>Plan &amp; do, AT&amp;T, &amp;copy; &amp;#38;</div>",
         "Plan & do, AT&T, &amp;copy; &amp;#38;\n", "<p>Plan &amp; do, AT&amp;T, &amp;copy; &amp;#38;</p>"},
        {"angle_brackets", "<div>a &lt; b, a&lt;b&gt;, &lt;script&gt;alert(1)&lt;/script&gt; &lt;!-- c --&gt;</div>",
         "a < b, a&lt;b>, &lt;script>alert(1)&lt;/script> &lt;!-- c -->\n",
         "<p>a &lt; b, a&lt;b&gt;, &lt;script&gt;alert(1)&lt;/script&gt; &lt;!-- c --&gt;</p>"},
        {"code_block",
         "<div style=\"-en-codeblock:true\"><div>if (a &lt;b &amp;&amp; c)</div><div>&nbsp; &nbsp; return "
         "&amp;x;</div></div>",
         "```\nif (a <b && c)\n    return &x;\n```\n",
         "<pre><code>if (a &lt;b &amp;&amp; c)\n    return &amp;x;\n</code></pre>"},
        {"indented_line", "<div>f()</div><div>    return a &lt; b &amp;&amp; c;</div>",
         "f()\n\n    return a < b && c;\n", "<p>f()</p><pre><code>return a &lt; b &amp;&amp; c;\n</code></pre>"}};
    int n = 0;
    for (const PlainCase& c : cases) add("guid-" + std::to_string(++n), c.name, c.enml_body);
    const auto r = export_md({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Read without body_of, so front matter in a plain file would make the test fail.
        const std::string markdown = test::read_file(md_file(c.name));
        EXPECT_EQ(markdown, c.markdown);
        EXPECT_EQ(render_commonmark(markdown), c.html);
    }
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The to-do and the table come out differently in the two flavours and the code block the same, so
// one note is enough to tell which flavour wrote a file.
const std::string CHECKLIST_BODY =
    "<div><en-todo checked=\"true\"/>done</div><table><tr><td>a</td><td>b</td></tr></table>"
    "<div style=\"-en-codeblock:true\"><div>x = *1*</div></div>";

TEST_F(GfmExport, PlainFlavourIsTheDefaultAndUnchanged) {
    add("guid-1", "Checklist", CHECKLIST_BODY);
    // The table leaves no trace but the text of its cells, run together with the line before.
    const std::string plain = "[x] doneab\n\n```\nx = *1*\n```\n";
    ASSERT_EQ(export_md({}).exit_code, 0);
    EXPECT_EQ(test::read_file(md_file("Checklist")), plain);
    // Asking for the plain flavour by name has to give the same bytes as leaving the option out.
    ASSERT_EQ(export_md({"--overwrite", "--markdown-flavor", "plain"}).exit_code, 0);
    EXPECT_EQ(test::read_file(md_file("Checklist")), plain);
    // An unknown flavour has to end the run with an error that names the option.
    const auto wrong = export_md({"--overwrite", "--markdown-flavor", "rich"});
    EXPECT_NE(wrong.exit_code, 0);
    EXPECT_TRUE(has(wrong.err, "--markdown-flavor")) << wrong.err;
}

// A changed flavour rewrites every Markdown file, also those of notebooks
// whose ENEX file is unchanged; the same flavour again rewrites nothing.
TEST_F(GfmExport, OnlyModifiedRewritesFilesWhenTheFlavourChanges) {
    add("guid-1", "Checklist", CHECKLIST_BODY);
    const std::string gfm_body = "- [x] done\n\n| a | b |\n| --- | --- |\n\n```\nx = *1*\n```\n";
    struct Run {
        const char* flavor;
        bool front_matter;
        int written;
    };
    // The order matters, as each run meets what the one before left, while the note itself never
    // changes. The first writes because there is no file yet, the second and fourth because the
    // flavour differs from the previous run's, and the third and fifth repeat a flavour and write
    // nothing.
    for (const Run& run : {Run{"plain", false, 1}, Run{"gfm", true, 1}, Run{"gfm", true, 0}, Run{"plain", false, 1},
                           Run{"plain", false, 0}}) {
        SCOPED_TRACE(run.flavor);
        const auto r = export_md({"--only-modified", "--markdown-flavor", run.flavor});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The comma after the number keeps an expected 1 from matching 10 or more.
        EXPECT_TRUE(has(r.err, "Markdown export completed: notes_written=" + std::to_string(run.written) + ","))
            << r.err;
        const std::string text = test::read_file(md_file("Checklist"));
        // Compares two truth values, so a plain file that still has front matter fails as surely
        // as a GitHub one without it.
        EXPECT_EQ(text.starts_with("---\ntitle: \"Checklist\"\n"), run.front_matter) << text;
        EXPECT_EQ(body_of(text), run.front_matter ? gfm_body : "[x] doneab\n\n```\nx = *1*\n```\n");
    }
}

// The front matter of each file as Python's YAML reader loads it, times as
// their text.
nlohmann::json load_front_matter(const std::vector<fs::path>& files) {
    // The doubled backslashes reach Python as \n inside its own strings. The slice starts at 4 to
    // pass the opening marker and its newline, and ends before the closing marker. Results are
    // printed as one JSON array in the order of the arguments, and default=str turns the times,
    // which JSON has no type for, into text.
    static const char* const LOADER = "import json, sys, yaml\n"
                                      "out = []\n"
                                      "for name in sys.argv[1:]:\n"
                                      "    text = open(name, encoding='utf-8').read()\n"
                                      "    assert text.startswith('---\\n'), name\n"
                                      "    out.append(yaml.safe_load(text[4:text.index('\\n---\\n')]))\n"
                                      "print(json.dumps(out, default=str))\n";
    // With -c, Python puts that option itself at sys.argv[0], so the file names start at 1 as the
    // script expects.
    std::vector<std::string> argv{PYTHON3_EXECUTABLE, "-c", LOADER};
    for (const fs::path& file : files) argv.push_back(file.string());
    test::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto r = test::run_process(argv, options);
    EXPECT_EQ(r.exit_code, 0) << "Python's yaml module must be installed (scripts/install-deps.sh): " << r.err;
    // After a failed run the output may not be JSON, so a null value is returned, and the caller's
    // comparison fails instead of the parser throwing.
    return r.exit_code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
}

TEST_F(GfmExport, FrontMatterReadsBackAsWritten) {
    Note awkward;
    awkward.__set_guid("guid-awkward");
    // Holds what YAML could misread or refuse: quotes, a colon with a space, a line break followed
    // by a list dash, a comment sign, a backslash, control characters and a Unicode line
    // separator. The last byte, \xFF, is not valid UTF-8 and has to read back as U+FFFD.
    awkward.__set_title(
        "\"Plan\": a: b\n- #x \\ 'q' \xC3\xBC \xE4\xB8\xAD\xE6\x96\x87 \x01 \xE2\x80\xA8 \x7F end \xFF");
    awkward.__set_notebookGuid("nb-1");
    awkward.__set_active(true);
    awkward.__set_content(enml("<div>body</div>"));
    awkward.__set_created(1614816000000);
    awkward.__set_updated(1614819661000);
    // Without quotes a YAML reader would take these for a list, a comment, a mapping, another
    // list, true, the number 7, an anchor and null. Each has to come back as the text it was.
    awkward.__set_tagNames({"- dash", "#hash", "key: value", "[x]", "yes", "007", "&anchor", ""});
    evernote::edam::NoteAttributes attributes;
    attributes.__set_sourceURL("https://e.org/?a=1#frag");
    attributes.__set_author("A: \"B\"");
    attributes.__set_latitude(52.52);
    attributes.__set_longitude(-13.405);
    // PyYAML takes a number in exponent form for a float only if it has a decimal point; 1e-05
    // written just so would read back as text and differ from the number expected below.
    attributes.__set_altitude(1e-05);
    attributes.__set_placeName("Berlin - Mitte");
    // This value stays a number in the front matter, although it looks like the times next to it,
    // which are written as dates.
    attributes.__set_reminderOrder(1614816000000);
    attributes.__set_reminderTime(1614902400000);
    attributes.__set_reminderDoneTime(1614988800000);
    awkward.__set_attributes(attributes);
    add(awkward);
    // Has neither title, content, times, tags nor attributes, to show what is written when a value
    // is not set.
    Note bare;
    bare.__set_guid("guid-bare");
    bare.__set_notebookGuid("nb-1");
    bare.__set_active(true);
    add(bare);
    const auto r = export_md({"--markdown-flavor", "gfm"});
    ASSERT_EQ(r.exit_code, 0) << r.err;

    std::vector<fs::path> files;
    // The title x only serves to get the folder; there is no such file. A directory is listed in
    // no particular order, hence the sorting.
    for (const auto& entry : fs::directory_iterator(md_file("x").parent_path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2U);
    // The expected array below lists the untitled note first, so this order has to hold before the
    // contents are compared.
    ASSERT_EQ(files[0].filename(), "Untitled.md");
    EXPECT_EQ(load_front_matter(files), nlohmann::json::parse(R"([
        {"title": "Untitled", "tags": [], "notebook": "Cases"},
        {"title": "\"Plan\": a: b\n- #x \\ 'q' \u00fc \u4e2d\u6587 \u0001 \u2028 \u007f end \ufffd",
         "created": "2021-03-04 00:00:00+00:00", "updated": "2021-03-04 01:01:01+00:00",
         "tags": ["- dash", "#hash", "key: value", "[x]", "yes", "007", "&anchor", ""],
         "notebook": "Cases", "source_url": "https://e.org/?a=1#frag", "author": "A: \"B\"",
         "latitude": 52.52, "longitude": -13.405, "altitude": 1e-05, "place_name": "Berlin - Mitte",
         "reminder_order": 1614816000000, "reminder_time": "2021-03-05 00:00:00+00:00",
         "reminder_done_time": "2021-03-06 00:00:00+00:00"}])"));
    // Keys without a value are left out, except for the tags, which stay as an empty list. With no
    // content the file ends right after the closing marker, without a blank line.
    EXPECT_EQ(test::read_file(files[0]), "---\ntitle: \"Untitled\"\ntags: []\nnotebook: \"Cases\"\n---\n");
    const std::string text = test::read_file(files[1]);
    // From the closing marker to the end of the file there is one blank line, then the text.
    EXPECT_EQ(text.substr(text.find("\n---\n")), "\n---\n\nbody\n");
}

}  // namespace
}  // namespace larkbox::exports
