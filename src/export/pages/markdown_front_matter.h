#pragma once

// The YAML block at the head of a GitHub-flavoured Markdown note file: the
// note's title, times, tags, notebook and source, which static-site tools
// and note editors read as the note's properties.

#include <optional>
#include <string>
#include <string_view>

#include "edam_types.h"

namespace larkbox::exports {

// The text as a double-quoted YAML scalar: quotes, backslashes, line breaks
// and characters YAML may not hold as written are escaped; ill-formed UTF-8
// becomes U+FFFD.
std::string yaml_quoted(std::string_view text);

// "---", one "key: value" line per known property, "---", each line ending
// with a line break. Times are UTC in ISO 8601. A note of the trash names
// the notebook it was deleted from and says "deleted: true".
// The front matter's lines of author, location (latitude, longitude,
// altitude, place name) and the note's own reminder, where present.
std::string front_matter_details(const evernote::edam::Note& note);

std::string markdown_front_matter(const evernote::edam::Note& note, const std::string& notebook_name,
                                  const std::optional<std::string>& notebook_stack, bool deleted = false);

}  // namespace larkbox::exports
