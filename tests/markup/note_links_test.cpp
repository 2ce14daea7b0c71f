/*
 * Checks how links between notes are recognised, listed, rewritten and turned into wiki links. The
 * first table feeds single addresses to note_link_guid, which answers with a GUID or with nothing.
 * The second sends whole pieces of HTML through rewrite_note_links with a callback that knows one
 * note, so each row shows both what changes and what has to stay as it was. The plain tests at the
 * end cover find_note_links and the wiki link form that both Markdown converters share.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markup/html_to_gfm.h"
#include "markup/html_to_markdown.h"
#include "markup/note_links.h"

namespace larkbox::markup {
namespace {

// Written in lower case because the recognised GUID is expected in lower case, also when the
// address has it in capitals.
constexpr const char* GUID = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

struct AddressCase {
    const char* name;
    std::string url;
    // Empty when the address must not be taken for a link to a note.
    std::optional<std::string> guid;
};

class NoteAddress : public ::testing::TestWithParam<AddressCase> {};

// Compares optionals, so a row with nullopt fails if any GUID is returned, and a row with a GUID
// fails if none is.
TEST_P(NoteAddress, IsRecognisedByItsGuid) { EXPECT_EQ(note_link_guid(GetParam().url), GetParam().guid); }

// The app scheme needs the GUID twice in its path, and one alone is refused. The web forms take
// http or https, a shard written as s and digits, and an optional slash at the end; a query, a
// fragment or surrounding blanks do no harm. The host has to match as a whole: both
// notevernote.com and a longer name that merely begins with the right host are refused. A further
// path segment after the GUID is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Forms, NoteAddress,
    ::testing::Values(
        AddressCase{"app_scheme", std::string("evernote:///view/123/s1/") + GUID + "/" + GUID + "/", GUID},
        AddressCase{"app_scheme_without_slash", std::string("evernote:///view/123/s1/") + GUID + "/" + GUID, GUID},
        AddressCase{"shard_address", std::string("https://www.evernote.com/shard/s1/nl/123/") + GUID + "/", GUID},
        AddressCase{"shard_address_without_slash", std::string("https://www.evernote.com/shard/s12/nl/9/") + GUID,
                    GUID},
        AddressCase{"short_address", std::string("https://www.evernote.com/l/s1/") + GUID + "/", GUID},
        AddressCase{"china_edition_shard", std::string("https://app.yinxiang.com/shard/s1/nl/123/") + GUID + "/",
                    GUID},
        AddressCase{"china_edition_short", std::string("https://app.yinxiang.com/l/s3/") + GUID, GUID},
        AddressCase{"plain_http_and_bare_host", std::string("http://evernote.com/l/s1/") + GUID + "/", GUID},
        AddressCase{"upper_case_guid_and_host",
                    "HTTPS://WWW.EVERNOTE.COM/shard/s1/nl/123/0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D/", GUID},
        AddressCase{"query", std::string("https://www.evernote.com/l/s1/") + GUID + "/?utm=x&b=2", GUID},
        AddressCase{"fragment", std::string("evernote:///view/123/s1/") + GUID + "/" + GUID + "/#top", GUID},
        AddressCase{"surrounding_space", std::string("  https://www.evernote.com/l/s1/") + GUID + "/ ", GUID},
        // Addresses that only look alike.
        AddressCase{"other_host", std::string("https://www.evernote.com.example.org/l/s1/") + GUID, std::nullopt},
        AddressCase{"host_that_ends_alike", std::string("https://notevernote.com/l/s1/") + GUID, std::nullopt},
        AddressCase{"not_a_guid", "https://www.evernote.com/l/s1/abc/", std::nullopt},
        AddressCase{"guid_one_digit_short", "https://www.evernote.com/l/s1/0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4/",
                    std::nullopt},
        AddressCase{"shard_without_s", std::string("https://www.evernote.com/l/1/") + GUID, std::nullopt},
        AddressCase{"more_segments", std::string("https://www.evernote.com/l/s1/") + GUID + "/key/", std::nullopt},
        AddressCase{"app_scheme_one_guid", std::string("evernote:///view/123/s1/") + GUID + "/", std::nullopt},
        AddressCase{"other_scheme", std::string("ftp://www.evernote.com/l/s1/") + GUID, std::nullopt},
        AddressCase{"web_page", "https://www.evernote.com/pub/enml2.dtd", std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every link to the note of GUID goes to "Other.html"; other notes stay.
std::string rewritten(const std::string& html) {
    // The callback decides link by link: a returned string replaces the address, and nullopt
    // leaves the markup as it stands.
    return rewrite_note_links(html, [](const NoteLink& link) -> std::optional<std::string> {
        // The target is already percent-encoded and is expected in the output unchanged, %20
        // included.
        if (link.guid == GUID) return "../Work/Other%20one.html";
        return std::nullopt;
    });
}

struct RewriteCase {
    const char* name;
    std::string html;
    std::string expected;
};

class NoteLinkRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(NoteLinkRewrite, PointsAtTheExportedFile) { EXPECT_EQ(rewritten(GetParam().html), GetParam().expected); }

// The address that the callback knows. It is joined into inputs and expected outputs alike, so a
// row can't drift apart from its own address.
const std::string SHORT = std::string("https://www.evernote.com/l/s1/") + GUID + "/";
// A well-formed note address whose GUID the callback doesn't know, so it is recognised and still
// left alone.
const std::string OUTSIDE = "https://www.evernote.com/l/s1/ffffffff-4e5f-4a6b-8c7d-9e0f1a2b3c4d/";

// A rewritten href comes out in lower case with double quotes, even from HREF='...', while the tag
// name keeps its case and other attributes keep their place. A bare address in text is wrapped in
// a link that still shows the old address, and the comma after it stays outside. An address that
// is already the text of a link is not wrapped, since links can't nest. Text in pre or code and
// the src of an image stay as written.
INSTANTIATE_TEST_SUITE_P(
    Markup, NoteLinkRewrite,
    ::testing::Values(
        RewriteCase{"href_replaced_text_and_attributes_kept",
                    "<a title=\"t\" href=\"" + SHORT + "\" style=\"color:red\">Plan <b>B</b></a>",
                    "<a title=\"t\" href=\"../Work/Other%20one.html\" style=\"color:red\">Plan <b>B</b></a>"},
        RewriteCase{"href_with_references_and_upper_case_tag",
                    std::string("<A HREF='evernote:///view/1/s1/") + GUID + "/" + GUID + "/?a=1&amp;b=2'>x</A>",
                    "<A href=\"../Work/Other%20one.html\">x</A>"},
        RewriteCase{"note_outside_the_export_stays", "<a href=\"" + OUTSIDE + "\">gone</a>",
                    "<a href=\"" + OUTSIDE + "\">gone</a>"},
        RewriteCase{"plain_text_address_becomes_a_link", "<div>See " + SHORT + ", then go on.</div>",
                    "<div>See <a href=\"../Work/Other%20one.html\">" + SHORT + "</a>, then go on.</div>"},
        RewriteCase{"two_addresses_in_one_text", "a " + SHORT + " b " + OUTSIDE + " c " + SHORT,
                    "a <a href=\"../Work/Other%20one.html\">" + SHORT + "</a> b " + OUTSIDE +
                        " c <a href=\"../Work/Other%20one.html\">" + SHORT + "</a>"},
        RewriteCase{"address_as_link_text_left_to_the_link", "<a href=\"https://example.org\">" + SHORT + "</a>",
                    "<a href=\"https://example.org\">" + SHORT + "</a>"},
        RewriteCase{"address_in_code_stays", "<pre>" + SHORT + "</pre><code>" + SHORT + "</code>",
                    "<pre>" + SHORT + "</pre><code>" + SHORT + "</code>"},
        RewriteCase{"other_links_untouched", "<a href=\"https://example.org/l/s1/x\">e</a><img src=\"" + SHORT + "\">",
                    "<a href=\"https://example.org/l/s1/x\">e</a><img src=\"" + SHORT + "\">"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NoteLinks, FoundInOrderWithTheirAddresses) {
    // One note address in an href, one in bare text and one ordinary web link, which must not be
    // listed.
    const std::string html = "<a href=\"" + SHORT + "\">x</a> text " + OUTSIDE + " <a href=\"https://example.org\">y</a>";
    // Document order, whichever way a link is written. The GUID comes first, then the address as
    // it stood in the HTML with its final slash.
    const std::vector<NoteLink> expected{{GUID, SHORT}, {"ffffffff-4e5f-4a6b-8c7d-9e0f1a2b3c4d", OUTSIDE}};
    EXPECT_EQ(find_note_links(html), expected);
    // The service's document type address is no link to a note.
    EXPECT_TRUE(find_note_links("<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note/>")
                    .empty());
}

TEST(NoteLinks, WikiLinksInBothFlavours) {
    // Gives the name of the note behind an href, or nothing when the href leads elsewhere. The
    // converters receive its address, so it has to outlive both calls.
    const WikiTargets targets = [](const std::string& href) -> std::optional<std::string> {
        if (href == "../A/Plan.md") return "Plan";
        if (href == "../A/Odd.md") return "Odd #1";  // a name a wiki link cannot hold
        return std::nullopt;
    };
    // Four outcomes in one line: a text that differs from the note's name, a text equal to it, a
    // name that can't be written as a wiki link, and an href without a target.
    const std::string html = "<div><a href=\"../A/Plan.md\">the plan</a> <a href=\"../A/Plan.md\">Plan</a> "
                             "<a href=\"../A/Odd.md\">odd</a> <a href=\"https://example.org\">web</a></div>";
    // The text is added after a bar only where it differs from the name. The last two links fall
    // back to ordinary Markdown links.
    EXPECT_EQ(html_to_markdown(html, &targets),
              "[[Plan|the plan]] [[Plan]] [odd](../A/Odd.md) [web](https://example.org)\n");
    EXPECT_EQ(html_to_gfm(html, &targets),
              "[[Plan|the plan]] [[Plan]] [odd](../A/Odd.md) [web](https://example.org)\n");
    // A bar in the text would read as the separator between name and text, so no wiki link is
    // made.
    EXPECT_EQ(wiki_link("Plan", "a | b"), std::nullopt);
    // Here ]] would close the wiki link too early.
    EXPECT_EQ(wiki_link("Plan", "a ]] b"), std::nullopt);
}

}  // namespace
}  // namespace larkbox::markup
