/*
 * Checks that the decoded size of a compressed note is found from its blob, and that the
 * look-ahead charge covers it.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/enex/note_memory.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"
#include "support/note_samples.h"

namespace larkbox::exports {
namespace {

TEST(NoteMemory, DecodedSizeComesFromTheBlobsIndex) {
    evernote::edam::Note note = test::sample_note("n1", "Plan", "nb");
    note.__set_content(std::string(300000, 'a'));  // shrinks a thousandfold
    const std::string blob = storage::encode_note_blob(note);
    const std::uint64_t decoded = blob_decoded_size(storage::as_bytes(blob));
    // Together the bounds leave less than 1000 bytes for all that the note holds besides its
    // content.
    EXPECT_GT(decoded, 300000u);
    EXPECT_LT(decoded, 301000u);
    // The charge covers the blob and twice the decoded note.
    EXPECT_GE(look_ahead_charge(storage::as_bytes(blob), true), blob.size() + 2 * decoded);
    // Damaged ends fall back on the blob's own size.
    for (const std::string& damaged : {std::string(), std::string("not xz"), blob.substr(0, blob.size() - 1)})
        EXPECT_EQ(blob_decoded_size(storage::as_bytes(damaged)), 0u);
}

}  // namespace
}  // namespace larkbox::exports
