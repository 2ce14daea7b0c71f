#pragma once

// The value tree a pickle stream describes. All values live in one arena and
// refer to each other by pointer, so shared references (the memo) and even
// cycles cost nothing to free.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace larkbox::storage::pickle {

struct Value {
    enum class Kind { none, boolean, integer, floating, text, bytes, list, set, dict, tuple, class_ref, object, enumeration };

    Kind kind = Kind::none;
    std::int64_t integer = 0;                      // boolean, integer, enumeration
    double floating = 0;
    std::string data;                              // text, bytes; class name for class_ref and object
    std::vector<Value*> items;                     // list, set, tuple
    std::vector<std::pair<Value*, Value*>> pairs;  // dict; object state, in order
    int references = 1;                            // pushes by memo lookups add one each
};

class ValueArena {
public:
    // Values are allocated in blocks and never move, so pointers stay valid.
    Value* make(Value::Kind kind) {
        Value& value = values_.emplace_back();
        value.kind = kind;
        return &value;
    }

private:
    std::deque<Value> values_;
};

}  // namespace larkbox::storage::pickle
