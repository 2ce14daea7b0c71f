#pragma once

// Exact JSON text as Python's json.dumps writes it. Formats that are hashed
// (export signatures) or compared byte for byte (stored records, state files)
// depend on this text, so it must not drift with the JSON library's defaults.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace larkbox {

struct JsonTextOptions {
    // Non-ASCII characters as lowercase \u escapes (surrogate pairs above the
    // BMP); otherwise written as themselves in UTF-8.
    bool ensure_ascii = true;
    // Object members ordered by name (code point order).
    bool sort_keys = false;
    // Pretty-printing with this many blanks per level; members then end
    // with "," and a line break instead of ", ".
    std::optional<int> indent;
};

std::string dump_json_text(const nlohmann::ordered_json& value, const JsonTextOptions& options = {});

// The same text written piece by piece: objects and arrays opened and closed
// by the caller, members and items given one at a time. For files of many
// entries that are kept in a map of their own, which would otherwise be
// copied whole into one JSON value only to be written. Members come in the
// order given (sort_keys applies within the values only).
class JsonTextWriter {
public:
    explicit JsonTextWriter(JsonTextOptions options = {});

    void begin_object() { begin('{', true); }
    void end_object() { end('}'); }
    void begin_array() { begin('[', false); }
    void end_array() { end(']'); }
    // The name of the next member of the innermost open object; its value
    // follows: a value() or a begun object or array.
    void key(const std::string& name);
    void value(const nlohmann::ordered_json& value);
    // A value that is already JSON text, as it is: one this writer wrote
    // at the same depth comes out as value() would write it again.
    void raw_value(std::string_view text);

    // Room for a text of about that size, made once instead of grown.
    void reserve(std::size_t size) { out_.reserve(size); }
    std::string take() { return std::move(out_); }
    // The text written since the last call, for a file written as it is
    // made: what is written next continues it.
    std::string take_written() { return std::exchange(out_, std::string()); }

private:
    struct Level {
        bool object;
        bool first;
    };
    void begin(char opener, bool object);
    void end(char closer);
    void item();

    JsonTextOptions options_;
    std::string out_;
    std::vector<Level> open_;
};

}  // namespace larkbox
