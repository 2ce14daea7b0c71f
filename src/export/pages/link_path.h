#pragma once

// Links that pages write to other exported files. A file name may hold
// characters that mean something in an address ("#" starts a fragment,
// "%41" reads as "A", "?" starts a query), so every segment of a link is
// percent-encoded; non-ASCII characters stay as they are, which browsers
// and Markdown viewers accept in addresses. Decoding is
// common/percent_decoding.h.

#include <string>
#include <string_view>

namespace larkbox::exports {

// Every ASCII byte other than letters, digits, "-", ".", "_" and "~" as
// "%XX" (upper-case hex); a "/" inside a segment is encoded too.
std::string percent_encode_segment(std::string_view segment);
// A relative path with "/" separators, each segment encoded on its own.
std::string percent_encode_path(std::string_view path);

}  // namespace larkbox::exports
