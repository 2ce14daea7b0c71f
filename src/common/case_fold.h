#pragma once

// Unicode full case folding (the C and F mappings), for texts compared as
// file systems that ignore letter case compare names: "Straße", "STRASSE"
// and "strasse" fold alike, as do "Σ", "σ" and "ς".

#include <string>
#include <string_view>

namespace larkbox {

// The folded text, UTF-8. A byte that starts no well-formed sequence stays
// as it is, so that two different ill-formed names never fold alike.
std::string fold_case(std::string_view text);

}  // namespace larkbox
