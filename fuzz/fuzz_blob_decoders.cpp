// Feeds arbitrary bytes to the note, task and reminder decoders. The first
// byte picks the target; modes 1 and 2 compress the rest first, so the
// fuzzer reaches the pickle machine and the JSON reader instead of spending
// its time on xz checksums.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "storage/note_blob.h"
#include "storage/record_blob.h"
#include "storage/xz_stream.h"

namespace {

// The decoders accept any preset; the cheapest keeps the fuzzer fast.
constexpr std::uint32_t kFastPreset = 0;

std::span<const unsigned char> bytes_of(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace larkbox::storage;
    if (size == 0) return 0;
    const std::span<const unsigned char> rest(data + 1, size - 1);
    const std::string_view rest_text(reinterpret_cast<const char*>(rest.data()), rest.size());
    switch (data[0] % 4) {
        case 0: (void)decode_note_blob(rest); break;
        case 1: (void)decode_note_blob(bytes_of(xz_compress(rest_text, kFastPreset))); break;
        case 2: {
            const std::string blob = xz_compress(rest_text, kFastPreset);
            (void)decode_task_blob(bytes_of(blob));
            (void)decode_reminder_blob(bytes_of(blob));
            break;
        }
        default:
            (void)decode_task_blob(rest);
            (void)decode_reminder_blob(rest);
            break;
    }
    return 0;
}
