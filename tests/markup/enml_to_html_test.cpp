#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markup/enml_to_html.h"

namespace larkbox::markup {
namespace {

// Keys are lower-case hashes, and each value lists link and display name of the files with that
// content. The link is already percent-encoded while the name is plain, as in v%3D1%3Bx.pdf and
// v=1;x.pdf, so the renderer must escape both for HTML but encode neither again.
const MediaMap MEDIA{{"1a2b3c4d", {{"../../images/1a2b3c4d_01_photo.png", "photo.png"}}},
                     {"99ff", {{"../../attachments/99ff_02_it's.pdf", "it's.pdf"}}},
                     {"5e5e", {{"../../attachments/5e5e_03_v%3D1%3Bx.pdf", "v=1;x.pdf"}}},
                     // Two attachments of the same bytes.
                     {"7070",
                      {{"../../attachments/7070_04_report.pdf", "report.pdf"},
                       {"../../attachments/7070_05_report_copy.pdf", "report <copy>.pdf"}}}};

// name becomes part of the test's name in gtest, so it must be unique and use letters, digits and
// underscores alone.
struct BodyCase {
    const char* name;
    std::string enml;
    std::string body;
};

class EnmlBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(EnmlBody, RendersTheHtmlBody) { EXPECT_EQ(enml_to_html_body(GetParam().enml, MEDIA), GetParam().body); }

// Declaration and doctype together, as a prefix for rows that check both disappear.
const std::string XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n";

// An en-media start tag is replaced on its own, so a separate closing EN-MEDIA tag passes through.
// Three references to 7070 use file 04, then 05, then 05 again, since the list has two entries.
// The noscript element ends at its first closing tag, even inside a quoted title, so the img after
// it is cleaned as markup and the leftover quote and bracket stay as text. For textarea the tag
// alone goes, and the p keeps its quoted title whole. The javascript address is recognized despite
// a leading space and a tab written as a reference.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnmlBody,
    ::testing::Values(
        BodyCase{"wrappers_and_doctypes", XML_HEAD + "<en-note>Hi<!doctype x></en-note>", "Hi"},
        BodyCase{"en_note_attributes_dropped", "<en-note style=\"color:red\">text<div>more</div></en-note>",
                 "text<div>more</div>"},
        BodyCase{"no_en_note_used_whole", XML_HEAD + "<p>plain</p>", "<p>plain</p>"},
        BodyCase{"last_closing_tag_wins", "<EN-NOTE>a</en-note>b</En-Note> tail", "a</en-note>b"},
        BodyCase{"en_notes_prefix_is_not_en_note", "<en-notes>x</en-notes>", "<en-notes>x</en-notes>"},
        BodyCase{"image_with_upper_case_hash", "<en-note><en-media type=\"image/png\" hash=\"1A2B3C4D\"/></en-note>",
                 "<img src=\"../../images/1a2b3c4d_01_photo.png\" />"},
        BodyCase{"upper_case_tag_and_single_quotes",
                 "<en-note><EN-MEDIA TYPE='Image/PNG' HASH='1a2b3c4d'></EN-MEDIA></en-note>",
                 "<img src=\"../../images/1a2b3c4d_01_photo.png\" /></EN-MEDIA>"},
        BodyCase{"other_type_becomes_link_with_escaped_apostrophe",
                 "<en-note><en-media hash=\"99ff\" type=\"application/pdf\" /></en-note>",
                 "<a href=\"../../attachments/99ff_02_it&#x27;s.pdf\">it's.pdf</a>"},
        BodyCase{"unknown_hash_vanishes", "<en-note>a<en-media hash=\"abcd\" type=\"image/png\"/>b</en-note>", "ab"},
        BodyCase{"missing_hash_and_type_vanish", "<en-note>a<en-media/>b<en-media type=\"\">c</en-note>", "abc"},
        BodyCase{"hash_inside_another_word_ignored",
                 "<en-note><en-media xhash=\"1a2b3c4d\" type=\"image/png\"/></en-note>", ""},
        BodyCase{"en_crypt_passes", "<en-note>do <en-crypt hint=\"h\">QUJD</en-crypt></en-note>",
                 "do <en-crypt hint=\"h\">QUJD</en-crypt>"},
        // A checklist keeps which items are done.
        BodyCase{"en_todo_boxes_keep_their_state",
                 "<en-note><en-todo checked=\"true\"/>a<en-todo/>b<EN-TODO Checked='TRUE'></en-todo>c"
                 "<en-todo checked=\"false\" />d<en-todos>e</en-note>",
                 "<input type=\"checkbox\" disabled checked />a<input type=\"checkbox\" disabled />b"
                 "<input type=\"checkbox\" disabled checked /></en-todo>c<input type=\"checkbox\" disabled />d"
                 "<en-todos>e"},
        BodyCase{"encoded_link_labelled_with_the_attachments_own_name",
                 "<en-note><en-media hash=\"5e5e\" type=\"application/pdf\"/></en-note>",
                 "<a href=\"../../attachments/5e5e_03_v%3D1%3Bx.pdf\">v=1;x.pdf</a>"},
        BodyCase{"same_bytes_twice_each_reference_links_the_next_file",
                 "<en-note><en-media hash=\"7070\" type=\"application/pdf\"/><en-media hash=\"7070\" "
                 "type=\"application/pdf\"/><en-media hash=\"7070\" type=\"application/pdf\"/></en-note>",
                 "<a href=\"../../attachments/7070_04_report.pdf\">report.pdf</a>"
                 "<a href=\"../../attachments/7070_05_report_copy.pdf\">report &lt;copy&gt;.pdf</a>"
                 "<a href=\"../../attachments/7070_05_report_copy.pdf\">report &lt;copy&gt;.pdf</a>"},
        BodyCase{"entities_pass_unchanged", "<en-note>a &amp; b &lt;c&gt; &nbsp;</en-note>",
                 "a &amp; b &lt;c&gt; &nbsp;"},
        // Account text may hold anything; nothing of it may run in a browser.
        BodyCase{"script_and_style_dropped_with_content",
                 "<en-note>a<script>alert(1)</script>b<STYLE>p{}</style >c<script src=x></script>d</en-note>", "abcd"},
        BodyCase{"unclosed_script_drops_the_rest", "<en-note>a<script>alert(1)</en-note>", "a"},
        BodyCase{"script_end_tag_in_text_dropped", "<en-note>x &lt;/script&gt; </script> y</en-note>",
                 "x &lt;/script&gt;  y"},
        BodyCase{"event_handlers_dropped",
                 "<en-note><div onclick=\"x()\" style=\"a\" ONMOUSEOVER=y>t</div><img/onerror=alert(1) src=a.png>"
                 "</en-note>",
                 "<div style=\"a\">t</div><img src=a.png>"},
        BodyCase{"script_addresses_dropped",
                 "<en-note><a href=\" jav&#x09;ascript:alert(1)\">x</a><a href=\"https://e.org/\">y</a>"
                 "<a HREF='VBScript:x' title=\"t\">z</a></en-note>",
                 "<a>x</a><a href=\"https://e.org/\">y</a><a title=\"t\">z</a>"},
        BodyCase{"frames_and_objects_dropped",
                 "<en-note><iframe src=\"https://e.org\"><b>in</b></iframe><object data=x><embed src=y>"
                 "fallback</object><meta http-equiv=refresh content=0><base href=x></en-note>",
                 "fallback"},
        BodyCase{"raw_text_elements_cannot_hide_markup",
                 "<en-note><noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>ok"
                 "<textarea><p title=\"</textarea><img src=y onerror=alert(2)>\"></en-note>",
                 "<img src=x>\">ok<p title=\"</textarea><img src=y onerror=alert(2)>\">"},
        BodyCase{"comments_and_bogus_markup_dropped",
                 "<en-note>a<!-- <script>alert(1)</script> -->b<![CDATA[x]]>c<?pi?>d</x>e</en-note>", "abcd</x>e"},
        BodyCase{"quoted_gt_keeps_tag_whole", "<en-note><a title=\"a > b\" onclick=x>t</a></en-note>",
                 "<a title=\"a > b\">t</a>"},
        BodyCase{"tag_cut_short_at_end_dropped", "a<div title=\"x", "a"}),
    [](const ::testing::TestParamInfo<BodyCase>& param_info) { return std::string(param_info.param.name); });

TEST(EnmlWrappers, StripsDeclarationAndEveryDoctype) {
    // No value and blank text both give an empty string.
    EXPECT_EQ(strip_enml_wrappers(std::nullopt), "");
    EXPECT_EQ(strip_enml_wrappers(std::string("  \n ")), "");
    // The second doctype sits after the note, and the line break before it is trimmed as well.
    EXPECT_EQ(strip_enml_wrappers(XML_HEAD + "<en-note>x</en-note>\n<!DOCTYPE y>"), "<en-note>x</en-note>");
    // The declaration is matched without regard to case and needs no line break after it.
    EXPECT_EQ(strip_enml_wrappers(std::string("<?XML version='1.0'?><a/>")), "<a/>");
    // A declaration that does not end in "?>" is not one.
    EXPECT_EQ(strip_enml_wrappers(std::string("<?xml version='1.0'><a/>")), "<?xml version='1.0'><a/>");
}

TEST(EnmlBody, ListsTheFilesItLinks) {
    const HtmlBody body = render_enml_body("<en-note><en-media hash=\"7070\" type=\"application/pdf\"/>"
                                           "<en-media hash=\"1A2B3C4D\" type=\"image/png\"/><en-media hash=\"ab\"/>"
                                           "</en-note>",
                                           MEDIA);
    // One reference to 7070 takes the first of its two files, so the copy is not listed, and the
    // hash ab, absent from MEDIA, adds nothing.
    EXPECT_EQ(body.linked,
              (std::set<std::string>{"../../attachments/7070_04_report.pdf", "../../images/1a2b3c4d_01_photo.png"}));
    EXPECT_EQ(render_enml_body("<en-note>no media</en-note>", MEDIA).linked, std::set<std::string>{});
}

TEST(EnmlBody, HostileInputStaysLinear) {
    // Ten thousand nested elements, unclosed tags and ten megabytes of text:
    // no recursion, no blow-up, the text survives.
    std::string deep = "<en-note>";
    // 1a2b3c4d has a single file, so all 10,000 references link that same one.
    for (int i = 0; i < 10000; ++i) deep += "<div><en-media hash=\"1a2b3c4d\" type=\"image/png\">";
    deep += "x</en-note>";
    std::string body = enml_to_html_body(deep, MEDIA);
    // Checking the tail shows that conversion reached the end although none of the divs was
    // closed.
    EXPECT_TRUE(body.ends_with("<img src=\"../../images/1a2b3c4d_01_photo.png\" />x"));

    std::string big =
        "<en-note>" + std::string(10 * 1024 * 1024, 'a') + "<script>" + std::string(1000, '<') + "</en-note>";
    // The unclosed script swallows the 1,000 "less than" characters, which leaves exactly the
    // 10,485,760 letters.
    EXPECT_EQ(enml_to_html_body(big, MEDIA).size(), std::size_t{10 * 1024 * 1024});

    std::string many_scripts = "<en-note>";
    for (int i = 0; i < 50000; ++i) many_scripts += "<script>1</script>t";
    // Each round leaves one t. Comparing inside EXPECT_TRUE keeps a failure from printing both
    // 50,000-character strings.
    EXPECT_TRUE(enml_to_html_body(many_scripts + "</en-note>", MEDIA) == std::string(50000, 't'));
}

}  // namespace
}  // namespace larkbox::markup
