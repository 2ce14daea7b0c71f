#pragma once

// Exact JSON text as Python's json.dumps writes it. Formats that are hashed
// (export signatures) or compared byte for byte (stored records, state files)
// depend on this text, so it must not drift with the JSON library's defaults.

#include <optional>
#include <string>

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

}  // namespace larkbox
