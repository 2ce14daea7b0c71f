/*
 * Pins down the text that single values get in an ENEX file: times, decimals, binary blocks, note
 * content and escaped strings. Most tests compare the complete result, since line breaks and
 * indentation are part of it. Unset times and content must stay unset, which is distinct from
 * being empty. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/base64.h"
#include "export/enex/enex_values.h"

namespace larkbox::exports {
namespace {

// Milliseconds are rounded down to whole seconds on both sides of the epoch: 1999 gives second 1,
// and -1 gives the last second of 1969. Truncating division would turn -1 into 0, one second late.
// Times beyond the range take the nearest bound: 253402300799000 is the last second of 9999, and
// one second more gives the same text.
TEST(EnexTime, WholeRangeClampedToYearsOneTo9999) {
    constexpr std::int64_t day = 86'400'000;
    const struct {
        std::int64_t millis;
        const char* text;
    } cases[] = {
        {0, "19700101T000000Z"},
        {-1, "19691231T235959Z"},
        {1999, "19700101T000001Z"},
        {1000, "19700101T000001Z"},
        {-1001, "19691231T235958Z"},
        {951782400000, "20000229T000000Z"},  // leap day of a year divisible by 400
        {-2208988800000, "19000101T000000Z"},
        {32503680000000 + day, "30000102T000000Z"},
        {253402300799000, "99991231T235959Z"},
        {253402300800000, "99991231T235959Z"},
        {std::numeric_limits<std::int64_t>::max(), "99991231T235959Z"},
        {-62135596800000, "00010101T000000Z"},
        {-62135596800001, "00010101T000000Z"},
        {std::numeric_limits<std::int64_t>::min(), "00010101T000000Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_time(c.millis), c.text) << c.millis;
    EXPECT_EQ(fmt_time(std::nullopt), std::nullopt);
}

// Whole numbers keep ".0", negative zero keeps its sign, and exponents have at least two digits.
// Exponents are used below 0.0001 and from 1e16 on, so 0.0001 and 1e15 are still written out in
// full.
TEST(EnexValues, DecimalsAreShortestRoundTripWithPythonExponents) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {37.0, "37.0"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-12.25, "-12.25"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_decimal(c.value), c.text);
}

// Three bytes become four characters, so 90 bytes fill a line of 120 exactly and the 91st goes to
// a line of its own as "/w==". The six spaces at the end indent the closing tag; empty input keeps
// both line breaks and the indent.
TEST(EnexValues, Base64InLinesOf120) {
    const std::string ninety = fmt_binary(std::string(90, '\xff'));
    EXPECT_EQ(ninety, "\n" + std::string(120, '/') + "\n      ");
    const std::string ninety_one = fmt_binary(std::string(91, '\xff'));
    EXPECT_EQ(ninety_one, "\n" + std::string(120, '/') + "\n/w==\n      ");
    EXPECT_EQ(fmt_binary(""), "\n\n      ");
}

// Line by line in place, the block still decodes to the bytes at every
// length around the line and padding boundaries, after text already there.
TEST(EnexValues, Base64BlockAppendedInPlaceDecodesBack) {
    for (const std::size_t size : {1, 2, 3, 89, 90, 91, 179, 180, 181, 4096, 100001}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
        std::string out = "<data>";
        append_binary_block(out, bytes);
        ASSERT_TRUE(out.starts_with("<data>\n") && out.ends_with("\n      ")) << size;
        // The 7 skips "<data>" and its line break; the 14 also takes off the 7 characters at the
        // end, a line break and six spaces.
        const std::string block = out.substr(7, out.size() - 14);
        std::vector<std::string> lines;
        // At the last line find returns npos, which is capped to the block's size; pos then
        // becomes size + 1 and the loop ends. A stray line break at the end would add an empty
        // line and fail the count below.
        for (std::size_t pos = 0, end; pos <= block.size(); pos = end + 1) {
            end = std::min(block.find('\n', pos), block.size());
            lines.push_back(block.substr(pos, end - pos));
        }
        // Every 90 bytes begun make a line: 91 bytes give (91 + 89) / 90 = 2.
        EXPECT_EQ(lines.size(), (size + 89) / 90) << size;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 120u) << size;
        EXPECT_EQ(base64_decode(block), bytes) << size;
        EXPECT_EQ(out.substr(6), fmt_binary(bytes)) << size;
    }
}

// The exporter writes a declaration of its own, and XML allows one only at the very start of a
// document, so the note's must go along with the space around it.
TEST(EnexValues, ContentLosesItsOwnDeclarationButKeepsDoctype) {
    const std::string enml = "\n\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                             "<en-note>a <![CDATA[]]> b</en-note>\n";
    // The "]]>" of the note is split across two blocks; it reads back whole.
    EXPECT_EQ(fmt_content(enml), "\n      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
                                 "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n"
                                 "<en-note>a <![CDATA[]]]]><![CDATA[> b</en-note>]]>\n    ");
    // Empty content is no document; importers get an empty note instead.
    EXPECT_EQ(fmt_content(""),
              "\n      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n<en-note/>]]>\n    ");
    EXPECT_EQ(fmt_content(std::nullopt), std::nullopt);
}

// Space is trimmed on both sides of the note's declaration and at the end of the content. The last
// case fixes an order: leaving out \x02 joins "]]" and ">" into a new "]]>", so forbidden
// characters must be gone before that sequence is looked for.
TEST(EnexValues, ContentIsTrimmedOfUnicodeSpaceAndKeepsOnlyXmlCharacters) {
    const std::string head = "\n      <![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n";
    const struct {
        const char* name;
        std::string content;
        std::string body;
    } cases[] = {
        {"no-break space before the note's own declaration",
         "\xC2\xA0<?xml version=\"1.0\"?>\xE3\x80\x80<en-note>x</en-note>\xE2\x80\xA8", "<en-note>x</en-note>"},
        {"controls left out, tab and line breaks kept",
         "<en-note>a\x02"
         "b\x01\x1F\x0B\tc\r\nd</en-note>",
         "<en-note>ab\tc\r\nd</en-note>"},
        {"every ]]> split", "<![CDATA[a]]><![CDATA[b]]>", "<![CDATA[a]]]]><![CDATA[><![CDATA[b]]]]><![CDATA[>"},
        {"a forbidden character between ] and ]> leaves text", "<en-note>]]\x02></en-note>",
         "<en-note>]]&gt;</en-note>"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt_content(c.content), head + c.body + "]]>\n    ") << c.name;
}

// Characters that XML forbids are dropped, while bytes that are not valid UTF-8 are replaced by
// U+FFFD, one for each byte here: the encoded surrogate gives three. The explicit length 7 keeps
// the NUL, at which a plain literal would end.
TEST(EnexValues, TextsKeepOnlyCharactersXmlAllows) {
    const struct {
        const char* name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"plain", "Plan \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \x7F", "Plan \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \x7F"},
        {"controls", std::string("a\0b\x01\x08\x0C\x1F", 7) + "\t\n\r", "ab\t\n\r"},
        {"non-characters U+FFFE and U+FFFF", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
        {"stray byte", "a\xC3", "a\xEF\xBF\xBD"},
        {"overlong form", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_chars_only(c.text), c.kept) << c.name;
    EXPECT_EQ(escape_xml_text("a\x01<b>\x02&"), "a&lt;b&gt;&amp;");
}

// Quotes stay as they are because the text goes between tags, not into an attribute. The JSON
// texts are pure ASCII: a character above U+FFFF becomes a surrogate pair, and json_string_body
// leaves off the surrounding quotes.
TEST(EnexValues, TextEscapesOnlyAmpersandAndAngleBrackets) {
    EXPECT_EQ(escape_xml_text("Tom & <Jerry> \"quoted\" 'x'"), "Tom &amp; &lt;Jerry&gt; \"quoted\" 'x'");
    EXPECT_EQ(json_array_text({"\xc3\xa9t\xc3\xa9", "a\"b\\", "\xf0\x9f\x98\x80"}),
              "[\"\\u00e9t\\u00e9\", \"a\\\"b\\\\\", \"\\ud83d\\ude00\"]");
    EXPECT_EQ(json_string_body("FREQ=DAILY;\n\xc3\xa9"), "FREQ=DAILY;\\n\\u00e9");
}

}  // namespace
}  // namespace larkbox::exports
