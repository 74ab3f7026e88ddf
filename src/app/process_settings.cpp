#include "app/process_settings.h"

#include <malloc.h>

#include <string>

#include "util/helper_environment.h"

namespace quor::app {
namespace {

// The smallest block the C library maps on its own (in this process and in the web
// processes).
constexpr int kOwnMappingBytes = 128 * 1024;

}  // namespace

void apply_process_settings() {
  // The pages run a few short functions per update: compiled, they would only keep
  // their machine code in the web process, so the scripts stay interpreted (no function
  // gets warm enough for a compiler). The compiler itself stays on for WebKit's style
  // selectors, which it compiles only where one runs: without them a new pack's style
  // and layout take half again as long.
  util::set_for_helper_processes("JSC_thresholdForJITAfterWarmUp", "1000000000");
  util::set_for_helper_processes("JSC_thresholdForJITSoon", "1000000000");
  util::set_for_helper_processes("JSC_useDFGJIT", "0");
  util::set_for_helper_processes("JSC_useFTLJIT", "0");
  util::set_for_helper_processes("JSC_useRegExpJIT", "0");
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  util::set_for_helper_processes("GLIBC_TUNABLES",
                                 ("glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingBytes)).c_str());
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace quor::app
