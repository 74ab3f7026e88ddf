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
  // The pages run a few short functions per update: the optimising script compilers
  // would only keep their machine code in the web process. The baseline compiler
  // stays, for without it WebKit matches style rules without compiled selectors and a
  // new pack takes half again as long to lay out.
  util::set_for_helper_processes("JSC_useDFGJIT", "0");
  util::set_for_helper_processes("JSC_useFTLJIT", "0");
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  util::set_for_helper_processes("GLIBC_TUNABLES",
                                 ("glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingBytes)).c_str());
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace quor::app
