#pragma once

// The text forms of values inside an ENEX file. The service's own apps read
// these files back, so every form is fixed to the character.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkbox::exports {

// The ENEX time of milliseconds since the epoch: "19700101T000000Z", held to
// the years 1 to 9999; absent in, absent out.
std::optional<std::string> fmt_time(std::optional<std::int64_t> timestamp);
// The base64 block of a resource body: lines of 120 characters between LFs,
// then the indentation of the closing tag.
std::string fmt_binary(std::string_view data);
// fmt_binary appended to `out`, without an encoded copy in between.
void append_binary_block(std::string& out, std::string_view data);
// The CDATA block of a note's ENML (repaired, see enml_repair.h), with the
// fixed XML declaration; a "]]>" inside is split across two blocks, so the
// file always parses back to the same ENML.
std::optional<std::string> fmt_content(const std::optional<std::string>& content);
// The CDATA block of ENML as it is.
std::string content_block(std::string_view enml);

// The shortest text that reads back as the same double ("37.0", "1e-05").
std::string fmt_decimal(double value);
// Whether XML 1.0 allows the character: tab, LF, CR, and from U+0020 on
// but for the surrogates, U+FFFE and U+FFFF.
bool is_xml_char(char32_t code_point);
// The text without the characters XML 1.0 forbids (controls other than tab,
// LF and CR, U+FFFE, U+FFFF): one of them anywhere would make the whole file
// unreadable. A byte that is no well-formed UTF-8 becomes U+FFFD.
std::string xml_chars_only(std::string_view text);
// Ampersand and angle brackets as entity references, characters XML forbids
// left out (xml_chars_only); nothing else changes.
std::string escape_xml_text(std::string_view text);
// A JSON array of strings with non-ASCII characters as \u escapes.
std::string json_array_text(const std::vector<std::string>& items);
// A string escaped as inside JSON quotes, without the quotes.
std::string json_string_body(const std::string& text);

}  // namespace larkbox::exports
