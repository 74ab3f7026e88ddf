#pragma once

#include <cstdint>
#include <string>

namespace quor::platform {

// Sizes and positions come in two units. Logical pixels are the pages' CSS pixels;
// physical pixels are screen pixels. A window's scale factor is the number of
// physical pixels per logical pixel on its current monitor.
struct LogicalSize {
  double width = 0;
  double height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// A rectangle on the screen in physical pixels (root coordinates of the X server).
struct ScreenRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// A size or position request in either unit. The backend converts a logical
// request with the window's own scale factor.
enum class Unit { logical, physical };
struct SizeRequest {
  double width = 0;
  double height = 0;
  Unit unit = Unit::logical;
};
struct PositionRequest {
  double x = 0;
  double y = 0;
  Unit unit = Unit::logical;
};

// A monitor's whole area (not its work area) in physical pixels.
struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

// Rounds to the nearest whole pixel, halves away from zero (2.5 gives 3, -2.5
// gives -3), and saturates at the signed 32-bit limits; not-a-number gives 0.
int32_t to_whole_pixels(double value);

// The same rounding held to 0 .. 4,294,967,295 for sizes.
uint32_t to_whole_size(double value);

// Adds in signed 32-bit arithmetic that saturates instead of wrapping.
int32_t saturating_add(int32_t a, int32_t b);

}  // namespace quor::platform
