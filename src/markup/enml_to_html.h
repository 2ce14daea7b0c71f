#pragma once

// A note's ENML as an HTML body: the XML wrappers and the en-note element
// removed, each en-media reference replaced by an image or a link to its
// exported file, each en-todo box replaced by a disabled checkbox, and
// whatever could run as script in a browser dropped.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace larkbox::markup {

// The exported file of one resource.
struct MediaLink {
    std::string path;  // relative to the page's folder, "/" separated, percent-encoded
    std::string name;  // the attachment's own file name, the text of a link to it

    bool operator==(const MediaLink&) const = default;
};

// Resource body hash (lowercase hex) -> the files of the note's resources
// with that hash, in resource order: two attachments of the same bytes are
// two files, and the n-th reference to the hash links the n-th of them.
using MediaMap = std::map<std::string, std::vector<MediaLink>>;

struct HtmlBody {
    std::string html;
    // The paths of the media links the body holds; a resource whose file is
    // not among them is referenced nowhere in the note's text.
    std::set<std::string> linked;
};

std::string strip_enml_wrappers(const std::optional<std::string>& enml);
HtmlBody render_enml_body(const std::string& enml, const MediaMap& media);
std::string enml_to_html_body(const std::string& enml, const MediaMap& media);

}  // namespace larkbox::markup
