#pragma once

// A sequence whose items are produced one at a time as the caller advances:
// a caller that stops early makes the producer do no further work.

#include <functional>
#include <iterator>
#include <optional>
#include <utility>

namespace larkbox::storage {

template <typename T>
class LazySequence {
public:
    // Returns the next item, or nullopt at the end.
    using Producer = std::function<std::optional<T>()>;

    explicit LazySequence(Producer producer) : producer_(std::move(producer)) {}

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;
        explicit iterator(LazySequence* owner) : owner_(owner) { owner_->advance(); }

        T& operator*() const { return *owner_->current_; }
        T* operator->() const { return &*owner_->current_; }
        iterator& operator++() {
            owner_->advance();
            return *this;
        }
        void operator++(int) { owner_->advance(); }
        bool operator==(std::default_sentinel_t) const { return !owner_ || !owner_->current_; }

    private:
        LazySequence* owner_ = nullptr;
    };

    iterator begin() { return iterator(this); }
    std::default_sentinel_t end() { return {}; }

private:
    void advance() {
        if (!finished_) current_ = producer_();
        if (!current_) finished_ = true;
    }

    Producer producer_;
    std::optional<T> current_;
    bool finished_ = false;
};

}  // namespace larkbox::storage
