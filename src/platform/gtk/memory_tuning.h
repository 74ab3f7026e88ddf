#pragma once

namespace quor::platform::gtk {

// Settings of this process's and the web processes' memory use, made before GTK and
// WebKit start: no script compiler in the web processes, and large blocks on mappings
// of their own, here and there.
void tune_memory_for_pages();

}  // namespace quor::platform::gtk
