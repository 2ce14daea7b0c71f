#pragma once

// A note's ENML as the importers of ENEX files accept it. The service and
// other programs store notes that no XML parser reads (a reference to a
// character XML forbids, an internal DTD subset, no content at all), and the
// most used importer stops the whole file at such a note; the ENEX file
// gets the repaired form, the backup keeps what was stored.

#include <string>
#include <string_view>

namespace larkbox::exports {

// The document type of every note, as the service writes it.
inline constexpr std::string_view ENML_DOCTYPE = "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">";

struct RepairedEnml {
    // Without its XML declaration and surrounding white space.
    std::string text;
    // Whether anything else had to change.
    bool repaired = false;
};

// Characters XML forbids are left out, references to them become U+FFFD,
// an ampersand that starts no reference (or one to an entity nobody
// defines) becomes text, as does a "]]>" outside a CDATA section, an
// internal DTD subset gives way to the standard
// document type, and a note without any element becomes an empty en-note.
// Ill-formed nesting is left as it is.
RepairedEnml repair_enml(std::string_view content);

}  // namespace larkbox::exports
