/*
 * Compares the digests of pairs of note blobs built in memory, to show that a digest follows the
 * bytes a blob holds and not just its size, and that a blob which is not xz still gets one.
 */
#include <gtest/gtest.h>

#include <string>

#include "export/tree/source_digest.h"
#include "storage/corrupt_record.h"
#include "storage/note_blob.h"
#include "storage/xz_stream.h"
#include "support/note_samples.h"

namespace larkbox::exports {
namespace {

// The header and the note id are the same in each call, so two results can differ through the blob
// alone.
std::string digest_of(const std::string& blob) {
    SourceDigest digest(nlohmann::ordered_json{{"notebook", "Work"}});
    digest.add_note("n1", blob);
    return digest.hex();
}

// The same note gives the same digest, any change of it (even one of equal
// length) another, whatever form its blob has (two streams, no xz at all).
TEST(SourceDigest, FollowsTheDecodedBytesOfEveryBlobForm) {
    evernote::edam::Note note = test::sample_note("n1", "Plan", "nb");
    // Content that does not compress lets a flipped bit leave the blob's size as it was. The
    // assertion below makes sure of that, because with differing sizes the case would not show
    // that the bytes count.
    note.__set_content(test::incompressible_bytes(100000, 7));
    const std::string blob = storage::encode_note_blob(note);
    evernote::edam::Note edited = note;
    edited.content[50000] = static_cast<char>(edited.content[50000] ^ 1);
    const std::string edited_blob = storage::encode_note_blob(edited);
    ASSERT_EQ(edited_blob.size(), blob.size());

    const std::string first_stream = storage::xz_compress("first");
    const std::string two_streams = first_stream + storage::xz_compress("second");
    // The second stream is the same in both blobs, so a digest that took in just the last stream
    // would find them equal.
    std::string two_streams_edited = storage::xz_compress("firsT") + storage::xz_compress("second");
    const struct {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {"same note", blob, storage::encode_note_blob(note), true},
        {"one changed byte of the note", blob, edited_blob, false},
        {"a changed first stream of two", two_streams, two_streams_edited, false},
        {"not xz", "not xz at all", "not xz at alL", false},
    };
    for (const auto& c : cases) EXPECT_EQ(digest_of(c.a) == digest_of(c.b), c.equal) << c.name;
}

}  // namespace
}  // namespace larkbox::exports
