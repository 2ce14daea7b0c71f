#pragma once

// Kept xz coders for the workers of a pool. Each job takes one for as long
// as it works and puts it back, so there are never more coders than jobs
// running at once, and each is reused by the next job instead of allocating
// (and faulting in) its buffers again.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "storage/xz_stream.h"

namespace larkbox::storage {

// The most an idle encoder kept for the next note may hold: enough for notes
// of up to 256 KiB (about 4 MB at preset 6), most of an account's notes.
inline constexpr std::uint64_t KEPT_ENCODER_MEMORY = 4u << 20;

template <typename Coder>
class XzCoderShelf {
public:
    // A coder that holds more than `max_kept_memory` when put back is
    // dropped: memory kept idle is memory no budget sees.
    explicit XzCoderShelf(std::uint64_t max_kept_memory = std::numeric_limits<std::uint64_t>::max())
        : max_kept_memory_(max_kept_memory) {}

    class Loan {
    public:
        explicit Loan(XzCoderShelf& shelf) : shelf_(shelf), coder_(shelf.take()) {}
        ~Loan() { shelf_.put_back(std::move(coder_)); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        Coder& coder() { return *coder_; }

    private:
        XzCoderShelf& shelf_;
        std::unique_ptr<Coder> coder_;
    };

private:
    std::unique_ptr<Coder> take() {
        const std::lock_guard lock(mutex_);
        if (idle_.empty()) return std::make_unique<Coder>();
        std::unique_ptr<Coder> coder = std::move(idle_.back());
        idle_.pop_back();
        return coder;
    }

    void put_back(std::unique_ptr<Coder> coder) {
        if (coder->memory() > max_kept_memory_) return;
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(coder));
    }

    const std::uint64_t max_kept_memory_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Coder>> idle_;
};

using XzDecoderShelf = XzCoderShelf<XzDecoder>;
using XzEncoderShelf = XzCoderShelf<XzEncoder>;

}  // namespace larkbox::storage
