#pragma once

#include <filesystem>
#include <string>

namespace quor::platform {

// What the machine offers for drawing with GL, as far as it can be told without
// loading a GL driver (which would cost the program's start-up time and memory).
struct GraphicsFacts {
  // A DRM render node (dri/renderD*) that this process may open: the device through
  // which Mesa and the web views' compositor draw on a GPU. A node the user may not
  // open (not in its group) leaves Mesa to draw in software.
  bool usable_render_node = false;
  // The NVIDIA driver's control device (nvidiactl), which draws on the GPU also
  // where its kernel module offers no render node.
  bool nvidia_device = false;
  // Mesa's own switches to software drawing, as the environment sets them.
  std::string libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::string gallium_driver;         // GALLIUM_DRIVER
};

// Whether GL on this machine is drawn by a GPU. Where it is not, GL is a software
// rasteriser on the CPU, and drawing a page through it is slower and larger than
// drawing the page without GL.
bool gl_is_hardware(const GraphicsFacts& facts);

// Whether a web view composites its page with GL. Where a GPU draws GL every view
// does. Where GL is drawn in software only a view over a fully clear background does
// (a see-through layer): without GL compositing WebKit lays each repainted part of
// such a page over what the view showed there before, so earlier frames stay under
// new ones; GL compositing starts each frame from a cleared surface. The others draw
// without it, quicker and smaller, over their own colour.
bool composite_with_gl(bool gl_hardware, bool clear_background);

// Reads the facts from the device folder (`dev`: its dri/renderD* nodes and
// nvidiactl) and from the environment.
GraphicsFacts read_graphics_facts(const std::filesystem::path& dev = "/dev");

}  // namespace quor::platform
