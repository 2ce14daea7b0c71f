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
    enum class Kind {
        none,
        boolean,
        integer,
        floating,
        text,
        bytes,
        list,
        set,
        dict,
        tuple,
        class_ref,
        object,
        enumeration
    };

    Kind kind = Kind::none;
    std::int64_t integer = 0;  // boolean, integer, enumeration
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
        if (used_ == kBlockSize) {
            blocks_.push_back(std::make_unique<Value[]>(kBlockSize));
            used_ = 0;
        }
        Value& value = blocks_.back()[used_++];
        value.kind = kind;
        ++size_;
        return &value;
    }

    // Values made so far.
    std::size_t size() const { return size_; }

private:
    static constexpr size_t kBlockSize = 32;
    std::vector<std::unique_ptr<Value[]>> blocks_;
    size_t used_ = kBlockSize;
    std::size_t size_ = 0;
};

}  // namespace larkbox::storage::pickle
