#pragma once

#include <cstdint>
#include <string>

#include "edam_types.h"

namespace larkbox::test {

// Deterministic bytes that xz cannot shrink.
std::string incompressible_bytes(size_t size, std::uint32_t seed);

// A small stored note of a notebook.
evernote::edam::Note sample_note(const std::string& guid, const std::string& title, const std::string& notebook_guid,
                                 bool active = true);

// A notebook, in a stack unless `stack` is empty.
evernote::edam::Notebook sample_notebook(const std::string& guid, const std::string& name,
                                         const std::string& stack = "");

// Every kind of field: resources with bodies over 64 KiB, note and resource
// attributes, a LazyMap with a set and a map, tag names, non-ASCII text,
// 64-bit numbers and doubles.
evernote::edam::Note rich_note();

}  // namespace larkbox::test
