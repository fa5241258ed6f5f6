/*
 * Checks where an icon is placed in an area of a given size, including areas smaller than the
 * icon.
 */
#include "app/window/minimized_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace wqj5 {
namespace {

TEST(MinimizedIcon, TheMinimisedIconIsCentredWithTruncatingDivision) {
  // The expected values fit (area - icon + 1) / 2: 100 gives 69 / 2 = 34, and 30 gives -1 / 2 = 0,
  // where rounding down would give -1.
  const std::pair<std::array<int, 4>, IconOrigin> cases[] = {{{32, 32, 32, 32}, {0, 0}},
                                                             {{100, 60, 32, 32}, {34, 14}},
                                                             {{30, 32, 32, 32}, {0, 0}},
                                                             {{29, 29, 32, 32}, {-1, -1}},
                                                             {{33, 33, 32, 32}, {1, 1}}};
  for (const auto& [in, expected] : cases) {
    const IconOrigin got = MinimizedIconOrigin(in[0], in[1], in[2], in[3]);
    EXPECT_EQ(got.x, expected.x) << in[0];
    EXPECT_EQ(got.y, expected.y) << in[1];
  }
}

}  // namespace
}  // namespace wqj5
