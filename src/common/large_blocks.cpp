#include "common/large_blocks.h"

#include <malloc.h>

namespace larkbox {

namespace {

// Above the attachments of ordinary notes, so that their buffers are reused.
constexpr int kLargeBlockBytes = 4 << 20;
// Fixing the threshold above also fixes what a heap keeps at its end, at a
// value so small that every note would fault its pages in afresh.
constexpr int kKeptHeapEndBytes = 32 << 20;

}  // namespace

void release_large_blocks_to_system() {
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapEndBytes);
}

}  // namespace larkbox
