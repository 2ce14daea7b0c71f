#pragma once

#include <cstddef>
#include <vector>

#include "edam_types.h"

namespace larkbox::bench {

struct CorpusShape {
    size_t text_notes = 400;             // small notes of prose-like text
    size_t attachment_notes = 4;         // notes with large attachments
    size_t attachment_bytes = 2u << 20;  // incompressible body per attachment
};

// Deterministic notes as the service returns them: content, attributes,
// tag names, and for some notes resources with bodies xz cannot shrink.
std::vector<evernote::edam::Note> make_note_corpus(const CorpusShape& shape);

}  // namespace larkbox::bench
