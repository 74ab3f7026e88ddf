#include "platform/gl_rendering.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace quor::platform {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// Mesa reads a yes/no variable as true for these words (any case) and leaves other
// words at the default, here no.
bool mesa_true(std::string_view value) {
  constexpr std::array<std::string_view, 4> kTrue{"1", "true", "y", "yes"};
  return std::ranges::find(kTrue, lower(value)) != kTrue.end();
}

// Mesa's drivers that rasterise on the CPU.
bool software_gallium_driver(std::string_view driver) {
  constexpr std::array<std::string_view, 4> kSoftware{"llvmpipe", "softpipe", "swrast", "swr"};
  return std::ranges::find(kSoftware, lower(driver)) != kSoftware.end();
}

bool may_open(const std::filesystem::path& device) { return ::access(device.c_str(), R_OK | W_OK) == 0; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

bool gl_is_hardware(const GraphicsFacts& facts) {
  if (mesa_true(facts.libgl_always_software) || software_gallium_driver(facts.gallium_driver)) return false;
  return facts.usable_render_node || facts.nvidia_device;
}

bool composite_with_gl(bool gl_hardware, bool clear_background) { return gl_hardware || clear_background; }

GraphicsFacts read_graphics_facts(const std::filesystem::path& dev) {
  GraphicsFacts facts;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dev / "dri", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD") && may_open(it->path())) {
      facts.usable_render_node = true;
      break;
    }
  }
  facts.nvidia_device = may_open(dev / "nvidiactl");
  facts.libgl_always_software = environment("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = environment("GALLIUM_DRIVER");
  return facts;
}

}  // namespace quor::platform
