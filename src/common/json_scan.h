#pragma once

// JSON text read where it lies, without building values: a file of many
// small entries can be checked once and its entries kept as slices of the
// text, each read only when it is looked at. Checked as strictly as the JSON
// library parses (no comments, no trailing commas, strings of well-formed
// UTF-8 without control characters, escapes and surrogate pairs as JSON
// allows them), so that a text one of them refuses the other refuses too.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkbox {

// Past the blanks JSON allows between tokens.
std::size_t skip_json_blanks(std::string_view text, std::size_t at);

// The end of the one JSON value that starts at `at` (after any blanks);
// npos when the text there is no whole, well-formed value.
std::size_t json_value_end(std::string_view text, std::size_t at);

// The text of a JSON string, quotes included, as the characters it stands
// for; none when it is no well-formed string.
std::optional<std::string> json_string_value(std::string_view quoted);

// The members of an object whose text is well-formed (json_value_end said
// so), in the order they are written: found without checking it again, so
// the text must be one that was checked.
class JsonObjectMembers {
public:
    explicit JsonObjectMembers(std::string_view object);
    // The next member's name (quoted, as written) and value text; false
    // after the last one.
    bool next(std::string_view& name, std::string_view& value);

private:
    std::string_view text_;
    std::size_t at_;
};

// The items of a well-formed (checked) array, in order.
class JsonArrayItems {
public:
    explicit JsonArrayItems(std::string_view array);
    // The next item's text; false after the last one.
    bool next(std::string_view& item);

private:
    std::string_view text_;
    std::size_t at_;
};

}  // namespace larkbox
