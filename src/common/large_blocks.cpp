#include "common/large_blocks.h"

#include <malloc.h>

namespace larkbox {

namespace {

// Above the attachments of ordinary notes, so that their buffers are reused.
constexpr int kLargeBlockBytes = 4 << 20;

}  // namespace

void release_large_blocks_to_system() { mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

}  // namespace larkbox
