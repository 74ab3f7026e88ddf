// The overlay's saved layout file; a layout that loads is within its bounds.
#include "app/window_ops.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)quor::fuzz::write_scratch_file(quor::app::kOverlayLayoutFileName, quor::fuzz::as_text(data, size));
  auto layout = quor::app::load_overlay_layout(quor::fuzz::scratch_folder());
  if (layout && !quor::app::is_valid_overlay_layout(*layout)) std::abort();
  quor::fuzz::discard_set_aside_files(quor::fuzz::scratch_folder());
  return 0;
}
