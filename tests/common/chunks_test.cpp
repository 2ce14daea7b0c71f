/*
 * Checks that chunks cuts five items by two into slices of 2, 2 and 1, and an empty vector into no
 * slices.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/chunks.h"

namespace larkbox {
namespace {

TEST(Chunks, SlicesInOrderWithAShorterLast) {
    const std::vector<int> items{1, 2, 3, 4, 5};
    const auto slices = chunks(items, 2);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].size(), 2u);
    EXPECT_EQ(slices[2].size(), 1u);
    EXPECT_EQ(slices[2][0], 5);
    EXPECT_TRUE(chunks(std::vector<int>{}, 2).empty());
}

}  // namespace
}  // namespace larkbox
