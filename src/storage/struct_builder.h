#pragma once

// Builds a generated EDAM struct from a parsed pickle value tree: the tree
// is checked against the schema table and replayed into the struct's own
// read() through a protocol adapter.

#include <cstdint>

#include "storage/pickle_parser.h"

namespace apache::thrift {
class TBase;
}

namespace larkbox::storage::pickle {

// Fills `target` (an object of struct `struct_name`) from `root`. Fields of
// the state map that are None or unknown stay unset. Fails with
// PickleFormatError when a value does not fit its field's type.
void build_struct(const ParsedPickle& parsed, std::string_view struct_name, apache::thrift::TBase& target);

}  // namespace larkbox::storage::pickle
