#pragma once

// Captures what a generated Thrift struct's write() emits as a small tree,
// so the pickle writer can walk it in the schema's field order. Text and
// bytes are views into the struct, which must outlive the tree.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace apache::thrift {
class TBase;
}

namespace larkbox::storage {

struct RecordedValue {
    enum class Kind { boolean, integer, floating, text, bytes, structure, list, set, map };

    Kind kind = Kind::integer;
    std::int64_t integer = 0;
    double floating = 0;
    std::string_view view;                                    // text, bytes; struct name
    std::vector<std::pair<std::int16_t, RecordedValue>> fields;  // structure
    std::vector<RecordedValue> items;                         // list, set; map as key, value, ...
};

// Records `value.write()`; the result is the struct's node.
RecordedValue record_struct(const apache::thrift::TBase& value);

}  // namespace larkbox::storage
