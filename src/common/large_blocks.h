#pragma once

// Blocks of a few megabytes (note blobs, attachment bodies, ENEX text) go
// back to the system when freed. By default the C library learns to keep such
// blocks on its heaps once one was freed, and with one heap per worker thread
// a run over large notes then holds several notes' worth of memory it no
// longer uses. Smaller blocks stay on the heaps, and a heap keeps some free
// memory at its end instead of handing every freed page back, so that the
// next note reuses pages instead of faulting in fresh ones.

namespace larkbox {

// Once at the start of a program, before its threads start.
void release_large_blocks_to_system();

}  // namespace larkbox
