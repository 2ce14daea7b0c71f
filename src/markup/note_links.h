#pragma once

// Links from one note to another as the service writes them: its own
// "evernote:///view/..." scheme and the web addresses of both editions,
// in href attributes and as plain text. Recognised by the note's guid, so
// that an export can point them at the note's exported file instead.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkbox::markup {

// One link to a note: the note's guid in lower case and the address as the
// note holds it (references decoded).
struct NoteLink {
    std::string guid;
    std::string url;
    bool operator==(const NoteLink&) const = default;
};

// The guid of the note an address links to, or nothing when it is no link
// to a note. Query, fragment, a trailing slash and letter case do not matter.
std::optional<std::string> note_link_guid(std::string_view url);

// The new address for a link, or nothing to leave it as it was.
using NoteLinkTarget = std::function<std::optional<std::string>(const NoteLink&)>;

// The HTML with each link to a note that `target_of` gives an address for
// pointing there: an href is replaced, an address in plain text becomes a
// link with the address as its text. Text inside links, code and
// preformatted blocks is left alone, as a link cannot stand there.
std::string rewrite_note_links(std::string_view html, const NoteLinkTarget& target_of);

// The links to notes that rewrite_note_links would offer, in order.
std::vector<NoteLink> find_note_links(std::string_view html);

// For Markdown written with wiki links: the name of the note a link's
// address points at, or nothing for a link that stays a Markdown link.
using WikiTargets = std::function<std::optional<std::string>(const std::string& href)>;

// "[[target|text]]", or nothing when the target or the text holds what
// would end or split the wiki link ("[", "]", "|", a line break; in the
// target also "#" and "^", which name a heading or block).
std::optional<std::string> wiki_link(std::string_view target, std::string_view text);

}  // namespace larkbox::markup
