#include "platform/gl_rendering.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quor::platform {
namespace {

TEST(GlRendering, HardwareOnlyWithAGpuDeviceAndNoSoftwareSwitch) {
  struct Case {
    const char* what;
    GraphicsFacts facts;
    bool hardware;
  };
  const Case cases[] = {
      {"no device at all (a container, a virtual screen)", {false, false, "", ""}, false},
      {"a render node", {true, false, "", ""}, true},
      {"NVIDIA's driver without a render node", {false, true, "", ""}, true},
      {"a render node, software forced", {true, false, "1", ""}, false},
      {"a render node, software forced in words", {true, false, "Yes", ""}, false},
      {"a render node, software switched off", {true, false, "0", ""}, true},
      {"a render node, a word Mesa does not take", {true, false, "maybe", ""}, true},
      {"a render node, llvmpipe asked for", {true, false, "", "llvmpipe"}, false},
      {"NVIDIA, softpipe asked for", {false, true, "", "SOFTPIPE"}, false},
      {"a render node, a GPU driver asked for", {true, false, "", "radeonsi"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(gl_is_hardware(c.facts), c.hardware) << c.what;
}

TEST(GlRendering, ReadsTheDevicesAndMesasSwitches) {
  testing::TempDir dev;
  testing::ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", nullptr);
  testing::ScopedEnv driver("GALLIUM_DRIVER", "llvmpipe");

  // No dri folder, then one with a display node only: no render node.
  GraphicsFacts facts = read_graphics_facts(dev.path());
  EXPECT_FALSE(facts.usable_render_node);
  EXPECT_FALSE(facts.nvidia_device);
  EXPECT_EQ(facts.libgl_always_software, "");
  EXPECT_EQ(facts.gallium_driver, "llvmpipe");
  dev.write("dri/card0", "");
  EXPECT_FALSE(read_graphics_facts(dev.path()).usable_render_node);

  dev.write("dri/renderD128", "");
  dev.write("nvidiactl", "");
  facts = read_graphics_facts(dev.path());
  EXPECT_TRUE(facts.usable_render_node);
  EXPECT_TRUE(facts.nvidia_device);
}

}  // namespace
}  // namespace quor::platform
