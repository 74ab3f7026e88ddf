#include "platform/geometry.h"

#include <cmath>
#include <limits>

namespace quor::platform {

int32_t to_whole_pixels(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);  // std::round takes halves away from zero
  if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

uint32_t to_whole_size(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded <= 0) return 0;
  if (rounded >= std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rounded);
}

int32_t saturating_add(int32_t a, int32_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(sum);
}

}  // namespace quor::platform
