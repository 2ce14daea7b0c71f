// JSON text checked and read where it lies: it must refuse exactly what the
// JSON library refuses (a state file one reader takes and the other does
// not would be read differently by two versions), and read strings, members
// and items as the library parses them.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/json_scan.h"

namespace larkbox {
namespace {

// Whether the scanner takes the whole text as one value, blanks around it
// allowed.
bool scanner_accepts(std::string_view text) {
    const std::size_t end = json_value_end(text, 0);
    return end != std::string_view::npos && skip_json_blanks(text, end) == text.size();
}

TEST(JsonScan, RefusesWhatTheJsonLibraryRefuses) {
    const std::vector<std::string> texts = {
        // Values of every kind, and blanks where JSON allows them.
        "{}", "[]", " { } ", "\t[ 1 ,\r\n2 ]\n", "0", "-0", "1.5", "-1.5e300", "1E+2", "1e-2", "true", "false", "null",
        R"({"a": {"b": [1, {"c": null}]}, "d": "e"})", R"(["", "\"\\\/\b\f\n\r\t", "\u00e9\uD83D\uDE00\u0000"])",
        "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"",
        // Numbers JSON does not allow.
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.2", "NaN", "Infinity",
        // Literals cut or misspelt.
        "tru", "nul", "True", "truex",
        // Strings: cut, control characters, bad escapes, lone surrogates.
        "\"abc", "\"a\tb\"", "\"a\nb\"", R"("\x")", R"("\u12")", R"("\u12G4")", R"("\uD800")", R"("\uDC00")",
        R"("\uD800\u0041")", R"("\uD800x")", "\"\x7f\"",
        // Bytes that are no UTF-8: stray continuation, overlong, surrogate,
        // past U+10FFFF, cut sequence.
        "\"\x80\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
        // Structure: cut, unbalanced, trailing commas, missing colons or
        // commas, names that are no strings, comments, two values.
        "{", "[", "[1", "{\"a\":", "{\"a\" 1}", "{a: 1}", "{1: 1}", "[1,]", "{\"a\": 1,}", "[1 2]", "}", "]", "[}",
        "{\"a\": 1] ", "{\"a\": 1} /* c */", "// c\n{}", "{} {}", "1 2", "", " ",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(scanner_accepts(text), nlohmann::json::accept(text));
    }
    // Deep nesting is read without recursion, whole or cut off.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_TRUE(scanner_accepts(deep));
    EXPECT_FALSE(scanner_accepts(deep.substr(0, deep.size() - 1)));
}

TEST(JsonScan, ReadsStringsMembersAndItemsAsTheLibraryParsesThem) {
    const std::vector<std::string> strings = {
        R"("")", R"("plain /path/a b.enex")", R"("\"\\\/\b\f\n\r\t")", R"("\u00e9\u20ac\uD83D\uDE00")", R"("a\u0000b")",
        "\"caf\xc3\xa9\"", R"("ends in \\")",
    };
    for (const std::string& text : strings) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_string_value(text), nlohmann::json::parse(text).get<std::string>());
    }
    for (const std::string text : {R"(1)", R"("a)", R"("a" )", R"("\q")", "\"\xff\""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json_string_value(text), std::nullopt);
    }

    // Values holding what would end them if they were not skipped whole:
    // quotes, escaped backslashes, brackets and commas inside strings.
    const std::string object =
        R"( { "a" : "x\"}" , "b\\":[1, "]", {"c": "\\"}] ,"d":{"e":{}} , "f": -2.5e3,"g":true } )";
    JsonObjectMembers members(object);
    std::vector<std::pair<std::string, std::string>> read;
    std::string_view name;
    std::string_view value;
    while (members.next(name, value)) read.emplace_back(name, value);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {R"("a")", R"("x\"}")"},  {R"("b\\")", R"([1, "]", {"c": "\\"}])"}, {R"("d")", R"({"e":{}})"},
        {R"("f")", "-2.5e3"},     {R"("g")", "true"},
    };
    EXPECT_EQ(read, expected);

    JsonArrayItems items(R"([ "a,]" , [1, [2]], {"x": "]"}, null ])");
    std::vector<std::string> item_texts;
    std::string_view item;
    while (items.next(item)) item_texts.emplace_back(item);
    EXPECT_EQ(item_texts, (std::vector<std::string>{R"("a,]")", "[1, [2]]", R"({"x": "]"})", "null"}));
    JsonArrayItems none(" [ ] ");
    EXPECT_FALSE(none.next(item));
}

}  // namespace
}  // namespace larkbox
