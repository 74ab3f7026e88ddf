#include "platform/gtk/memory_tuning.h"

#include <malloc.h>

#include <string>

#include "util/helper_environment.h"

namespace quor::platform::gtk {
namespace {

// The smallest block the C library maps on its own (in this process and in the web
// processes); see tune_memory_for_pages.
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

void tune_memory_for_pages() {
  // The pages run a few short functions per update: compiled, those only kept their
  // machine code in the web process (several MiB after a draft fed live, never given
  // back), and no update became faster to see. WebKit's web processes take this.
  util::set_for_helper_processes("JSC_useJIT", "0");
  // Blocks of 128 KiB and more get a mapping of their own, given back whole when
  // freed. By default the C library raises that bound to the largest block freed so
  // far (a page's 3 MiB picture, a long log line), and later blocks up to that size
  // land in the heap, where the room between blocks still in use is never given back.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  util::set_for_helper_processes("GLIBC_TUNABLES",
                                 ("glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingBytes)).c_str());
}

}  // namespace quor::platform::gtk
