#pragma once

// Elements taken from a previous ENEX file that cannot be trusted as a
// whole, checked against the digests its note index records. The SHA-256
// work goes to the pool's workers in batches while the exporting thread
// goes on writing the same bytes into the new file, which the caller
// commits only once every check has passed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/thread_pool.h"

namespace larkbox::exports {

// Elements go to the workers in batches of about this many bytes.
inline constexpr std::uint64_t ELEMENT_CHECK_BATCH_BYTES = 1u << 20;

class ElementCheck {
public:
    explicit ElementCheck(ThreadPool& pool, std::uint64_t batch_bytes = ELEMENT_CHECK_BATCH_BYTES);
    ElementCheck(const ElementCheck&) = delete;
    ElementCheck& operator=(const ElementCheck&) = delete;

    // Queues the element's bytes (copied) to be compared with `digest`, 32
    // raw bytes of SHA-256. False once a check already done has failed: the
    // caller need go no further.
    bool add(std::string_view bytes, std::string_view digest);
    // Whether every element added is as recorded; waits for the checks.
    bool all_match();

private:
    struct Batch {
        std::string bytes;
        // Each element's length in `bytes` and its recorded digest.
        std::vector<std::pair<std::size_t, std::string>> elements;
    };

    void submit();
    void take_oldest();

    ThreadPool& pool_;
    const std::uint64_t batch_bytes_;
    // Batches handed over and not yet taken: bounded, so the bytes waiting
    // are a few batches, however large the file.
    const std::size_t max_pending_;
    Batch batch_;
    std::deque<std::future<bool>> pending_;
    bool failed_ = false;
};

}  // namespace larkbox::exports
