#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/thread_pool.h"
#include "export/enex/background_digest.h"
#include "export/tree/source_digest.h"
#include "support/note_samples.h"

namespace larkbox::exports {
namespace {

// Hashed on workers while rows are read, in batches, in whatever order they
// finish, the digest must be the one hashing in turn gives; a bound far
// below one blob still lets every blob by.
TEST(BackgroundDigest, GivesTheSameDigestAsHashingInTurn) {
    const nlohmann::ordered_json settings{{"notebook", "Work"}};
    std::vector<std::pair<std::string, std::string>> notes;
    for (int i = 0; i < 50; ++i)
        notes.emplace_back("n" + std::to_string(i), test::incompressible_bytes(1000 + 997 * i, i));
    SourceDigest in_turn(settings);
    for (const auto& [guid, blob] : notes) in_turn.add_note(guid, blob);
    const std::string expected = in_turn.hex();

    ThreadPool pool(3);
    const std::pair<std::uint64_t, std::uint64_t> bounds_and_batches[] = {
        {1, 1}, {20000, 1}, {20000, 60000}, {DIGEST_AHEAD_BYTES, DIGEST_BATCH_BYTES}};
    for (const auto& [bound, batch] : bounds_and_batches) {
        BackgroundDigest background(pool, settings, bound, batch);
        for (const auto& [guid, blob] : notes) background.add_note(guid, blob);
        EXPECT_EQ(background.hex(), expected) << bound << " " << batch;
    }
    {
        // A read that fails half-way drops the digest without waiting forever.
        BackgroundDigest abandoned(pool, settings, 1, 1);
        abandoned.add_note("n0", notes[0].second);
    }
    BackgroundDigest empty(pool, settings);
    SourceDigest nothing(settings);
    EXPECT_EQ(empty.hex(), nothing.hex());
}

}  // namespace
}  // namespace larkbox::exports
