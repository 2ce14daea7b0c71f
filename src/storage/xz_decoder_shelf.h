#pragma once

// Decoders kept for the workers of a pool. Each job takes one for as long as
// it decodes and puts it back, so there are never more decoders than jobs
// running at once, and the next job reuses one instead of allocating (and
// faulting in) a dictionary of up to 8 MiB again.

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "storage/xz_stream.h"

namespace larkbox::storage {

class XzDecoderShelf {
public:
    class Loan {
    public:
        explicit Loan(XzDecoderShelf& shelf) : shelf_(shelf), decoder_(shelf.take()) {}
        ~Loan() { shelf_.put_back(std::move(decoder_)); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
        XzDecoder& decoder() { return *decoder_; }

    private:
        XzDecoderShelf& shelf_;
        std::unique_ptr<XzDecoder> decoder_;
    };

private:
    std::unique_ptr<XzDecoder> take() {
        const std::lock_guard lock(mutex_);
        if (idle_.empty()) return std::make_unique<XzDecoder>();
        std::unique_ptr<XzDecoder> decoder = std::move(idle_.back());
        idle_.pop_back();
        return decoder;
    }

    void put_back(std::unique_ptr<XzDecoder> decoder) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(decoder));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<XzDecoder>> idle_;
};

}  // namespace larkbox::storage
