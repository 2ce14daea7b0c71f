#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/thread_pool.h"
#include "export/enex/element_check.h"
#include "export/tree/source_digest.h"
#include "support/note_samples.h"

namespace larkbox::exports {
namespace {

// Checked on workers in batches of any size, one wrong element anywhere
// (first, in a middle batch, the very last) fails the whole check, and
// elements all as recorded pass; a check dropped half-way never waits.
TEST(ElementCheck, OneElementNotAsRecordedAnywhereFailsTheCheck) {
    std::vector<std::string> elements;
    for (int i = 0; i < 40; ++i) elements.push_back(test::incompressible_bytes(500 + 331 * i, i));
    ThreadPool pool(3);
    const std::optional<std::size_t> wrong_ones[] = {std::nullopt, 0, 17, 39};
    for (const std::uint64_t batch : {std::uint64_t{1}, std::uint64_t{20000}, ELEMENT_CHECK_BATCH_BYTES}) {
        for (const auto& wrong : wrong_ones) {
            SCOPED_TRACE(testing::Message() << "batch " << batch << ", wrong " << wrong.value_or(999));
            ElementCheck check(pool, batch);
            bool stopped_early = false;
            for (std::size_t i = 0; i < elements.size(); ++i) {
                std::string bytes = elements[i];
                if (wrong == i) bytes[bytes.size() / 2] ^= 1;
                if (!check.add(bytes, sha256_digest(elements[i]))) {
                    stopped_early = true;
                    break;
                }
            }
            EXPECT_EQ(check.all_match(), !wrong.has_value());
            if (!wrong) {
                EXPECT_FALSE(stopped_early);
            }
        }
    }
    {
        ElementCheck abandoned(pool, 1);
        abandoned.add(elements[0], sha256_digest(elements[1]));
    }
    ElementCheck empty(pool);
    EXPECT_TRUE(empty.all_match());
}

}  // namespace
}  // namespace larkbox::exports
