// Note content as the importers of ENEX files accept it: each case is what
// the backup may hold, what the ENEX file gets, and whether it counts as
// repaired; every result is read by an XML parser.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export/enex/enml_repair.h"
#include "support/enex_xml.h"

namespace larkbox::exports {
namespace {

// Held as a std::string so that + can join it to the literals in the cases.
const std::string DOCTYPE = std::string(ENML_DOCTYPE);

// The name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores.
struct RepairCase {
    const char* name;
    std::string stored;
    std::string written;
    // Losing the note's own XML declaration does not count as a repair: the first case loses it
    // and expects false.
    bool repaired;
};

// Built on the first call and kept, so the parameterised test and the parser test go through the
// same list in the same order.
const std::vector<RepairCase>& repair_cases() {
    // Some inputs sit on a boundary: 1114112 is 0x110000, one past the last code point, 56319 is
    // the surrogate 0xDBFF, and the number of twenty digits overflows 64 bits and must not wrap
    // round to an allowed character. In the internal subset, a "]" inside quotes or a comment does
    // not end it. Once it is dropped its entities are undeclared, so "&a;" is escaped, while
    // "&nbsp;" stays.
    static const std::vector<RepairCase> cases{
        {"well_formed_unchanged",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + DOCTYPE +
             "\n<en-note a=\"x&amp;y\">&#x1F600; &#9; &lt;&nbsp;&apos;<br/><!-- & --><![CDATA[ &#0; ]]></en-note>",
         DOCTYPE +
             "\n<en-note a=\"x&amp;y\">&#x1F600; &#9; &lt;&nbsp;&apos;<br/><!-- & --><![CDATA[ &#0; ]]></en-note>",
         false},
        {"references_to_characters_xml_forbids",
         "<en-note>&#x110000;|&#1114112;|&#xD800;|&#56319;|&#0;|&#x1;|&#xB;|&#31;|&#xFFFE;|&#99999999999999999999;</en-note>",
         "<en-note>&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;|&#xFFFD;</en-note>",
         true},
        {"references_in_attributes", "<en-note><div title=\"&#x110000;\">x</div></en-note>",
         "<en-note><div title=\"&#xFFFD;\">x</div></en-note>", true},
        {"ampersands_that_start_no_reference",
         "<en-note><a href=\"?a=1&b=2\">AT&T &#; &#x; &#12 &#X41; &foo; &amp</a></en-note>",
         "<en-note><a href=\"?a=1&amp;b=2\">AT&amp;T &amp;#; &amp;#x; &amp;#12 &amp;#X41; &amp;foo; &amp;amp</a></en-note>",
         true},
        {"internal_subset_dropped",
         "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\" [\n"
         "  <!ENTITY a \"&b;&b;\"> <!ENTITY b \"]>\"> <!ENTITY % p \"x\"> <!-- ] -->\n"
         "]>\n<en-note>&a; &b; &nbsp; &p;</en-note>",
         DOCTYPE + "\n<en-note>&amp;a; &amp;b; &nbsp; &amp;p;</en-note>", true},
        {"other_document_type_kept", "<!DOCTYPE en-note PUBLIC 'x' 'y.dtd'><en-note/>",
         "<!DOCTYPE en-note PUBLIC 'x' 'y.dtd'><en-note/>", false},
        {"empty", "", DOCTYPE + "\n<en-note/>", true},
        {"blank", " \n\t\xC2\xA0", DOCTYPE + "\n<en-note/>", true},
        {"declaration_only", "<?xml version=\"1.0\"?>\n", DOCTYPE + "\n<en-note/>", true},
        {"document_type_only", DOCTYPE + "\n<!-- nothing -->", DOCTYPE + "\n<!-- nothing -->\n<en-note/>", true},
        {"cdata_end_in_text", "<en-note title=\"a]]>\">x ]]> y ]] ] <![CDATA[ ]] ]]></en-note>",
         "<en-note title=\"a]]&gt;\">x ]]&gt; y ]] ] <![CDATA[ ]] ]]></en-note>", true},
        {"characters_xml_forbids",
         "<en-note>a\x01"
         "b\xEF\xBF\xBE</en-note>",
         "<en-note>ab</en-note>", true},
    };
    return cases;
}

class EnmlRepair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(EnmlRepair, RepairsWhatImportersRefuse) {
    const RepairedEnml result = repair_enml(GetParam().stored);
    EXPECT_EQ(result.text, GetParam().written);
    EXPECT_EQ(result.repaired, GetParam().repaired);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnmlRepair, ::testing::ValuesIn(repair_cases()),
                         [](const ::testing::TestParamInfo<RepairCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The expected texts above could be malformed themselves, so each result also goes to a parser,
// behind the declaration that the ENEX file puts before it.
TEST(EnmlRepair, EveryRepairedNoteParses) {
    std::vector<std::string> contents;
    for (const RepairCase& c : repair_cases())
        contents.push_back("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n" +
                           repair_enml(c.stored).text);
    const std::vector<std::string> errors = test::xml_parse_errors(contents);
    // Errors belong to cases by position, so a list of another length has to stop the test before
    // the loop indexes it.
    ASSERT_EQ(errors.size(), contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(errors[i], "") << repair_cases()[i].name << ": " << contents[i];
}

// Quadratic work would show here as a test that takes very long.
TEST(EnmlRepair, LongContentStaysLinear) {
    const std::string body(10 * 1024 * 1024, 'a');
    // The tags add 9 + 10 = 19 characters; content that already has an element gets no document
    // type, so nothing else is added.
    EXPECT_EQ(repair_enml("<en-note>" + body + "</en-note>").text.size(), body.size() + 19);
    std::string ampersands = "<en-note>";
    // Each piece holds a forbidden reference and a bare ampersand, which makes 400000
    // replacements; shifting the rest of the text at each one would be quadratic.
    for (int i = 0; i < 200000; ++i) ampersands += "&#x110000;&";
    EXPECT_TRUE(repair_enml(ampersands + "</en-note>").repaired);
}

}  // namespace
}  // namespace larkbox::exports
