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
  util::set_for_helper_processes("JSC_useJIT", "0");
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  util::set_for_helper_processes("GLIBC_TUNABLES",
                                 ("glibc.malloc.mmap_threshold=" + std::to_string(kOwnMappingBytes)).c_str());
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace quor::app
