#pragma once

// The platform's table of MIME types and file extensions (Debian's
// /etc/mime.types), with a built-in table for systems that lack the file.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace larkbox::exports {

inline constexpr const char* SYSTEM_MIME_TYPES_FILE = "/etc/mime.types";

// Type (lower case) -> the first extension listed for it, without the dot.
using MimeExtensionTable = std::map<std::string, std::string>;

// Lines of "type ext1 ext2 ...", "#" starting a comment.
MimeExtensionTable parse_mime_types(std::string_view text);
// The system file when it can be read, else the built-in table.
MimeExtensionTable load_mime_types(const std::string& path);

// ".pdf" for "application/pdf", nothing when the table lists no extension.
// The system table is read once per process.
std::optional<std::string> first_extension_for_mime_type(std::string_view mime_type);

}  // namespace larkbox::exports
