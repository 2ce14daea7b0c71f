/*
 * Finds a file extension for a MIME type. The table is parsed from the system file or the built-in
 * text on the first lookup, then kept for later ones. Types are lower-cased both when stored and
 * when looked up, so letter case does not matter.
 */
#include "export/mime_types.h"

#include <sstream>

#include "common/file_text.h"
#include "common/unicode_text.h"

namespace larkbox::exports {

namespace {

// Used only when the system has no table of its own.
constexpr std::string_view BUILT_IN_MIME_TYPES = R"(
application/json json
application/msword doc dot
application/octet-stream bin
application/pdf pdf
application/rtf rtf
application/vnd.ms-excel xls xlb xlt
application/vnd.ms-powerpoint ppt pps
application/vnd.openxmlformats-officedocument.presentationml.presentation pptx
application/vnd.openxmlformats-officedocument.spreadsheetml.sheet xlsx
application/vnd.openxmlformats-officedocument.wordprocessingml.document docx
application/xml xml xsd
application/zip zip
application/gzip gz
application/x-7z-compressed 7z
application/x-tar tar
audio/amr amr
audio/mp4 m4a
audio/mpeg mpga mpega mp1 mp2 mp3
audio/ogg oga ogg opus spx
audio/x-wav wav
image/bmp bmp
image/gif gif
image/jpeg jpeg jpg jpe
image/png png
image/svg+xml svg svgz
image/tiff tiff tif
image/webp webp
text/calendar ics
text/csv csv
text/html html htm shtml
text/markdown md markdown
text/plain txt text pot brf srt
text/vcard vcf vcard
video/mp4 mp4
video/mpeg mpeg mpg mpe
video/quicktime qt mov
video/webm webm
)";

}  // namespace

MimeExtensionTable parse_mime_types(std::string_view text) {
    MimeExtensionTable table;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // Without a "#", find returns npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string type;
        std::string extension;
        // Blank lines and types without an extension add no entry, so a later line can still
        // supply one for that type.
        if (!(words >> type) || !(words >> extension)) continue;
        // Later lines never replace the first extension given for a type.
        table.emplace(ascii_lower(type), extension);
    }
    return table;
}

MimeExtensionTable load_mime_types(const std::string& path) {
    // The built-in table stands in for an unreadable file; it does not fill gaps in one that was
    // read.
    if (const std::optional<std::string> text = read_file_text(path)) return parse_mime_types(*text);
    return parse_mime_types(BUILT_IN_MIME_TYPES);
}

std::optional<std::string> first_extension_for_mime_type(std::string_view mime_type) {
    // Initialised once, even with several threads calling; changes to the file after that go
    // unseen.
    static const MimeExtensionTable table = load_mime_types(SYSTEM_MIME_TYPES_FILE);
    // With the built-in table, " Image/JPEG " becomes "image/jpeg" and gives ".jpeg", the first of
    // its three extensions.
    auto it = table.find(ascii_lower(strip_ascii_space(mime_type)));
    if (it == table.end()) return std::nullopt;
    return "." + it->second;
}

}  // namespace larkbox::exports
