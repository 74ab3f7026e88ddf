#include "platform/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quor::platform {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(Geometry, WholePixelsRoundHalvesAwayFromZeroAndSaturate) {
  struct Case {
    double value;
    int32_t expected;
  };
  const Case cases[] = {{2.5, 3},      {-2.5, -3},         {1.4999, 1},      {-0.4, 0},
                        {3e9, kMax},   {-3e9, kMin},       {INFINITY, kMax}, {-INFINITY, kMin},
                        {NAN, 0},      {2147483647.4, kMax}};
  for (const auto& c : cases) EXPECT_EQ(to_whole_pixels(c.value), c.expected) << c.value;
}

TEST(Geometry, WholeSizesStayWithinUnsignedRange) {
  EXPECT_EQ(to_whole_size(359.5), 360u);
  EXPECT_EQ(to_whole_size(-4), 0u);
  EXPECT_EQ(to_whole_size(1e11), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(to_whole_size(NAN), 0u);
}

TEST(Geometry, SaturatingAddNeverWraps) {
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_add(kMin, -1), kMin);
  EXPECT_EQ(saturating_add(-5, 3), -2);
}

}  // namespace
}  // namespace quor::platform
