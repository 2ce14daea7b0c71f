#pragma once

// The value tree a pickle stream describes. All values live in one arena and
// refer to each other by pointer, so shared references (the memo) and even
// cycles cost nothing to free.

#include <cstdint>
#include <memory>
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
    Value* make(Value::Kind kind) {
        values_.push_back(std::make_unique<Value>());
        values_.back()->kind = kind;
        return values_.back().get();
    }

private:
    std::vector<std::unique_ptr<Value>> values_;
};

}  // namespace larkbox::storage::pickle
