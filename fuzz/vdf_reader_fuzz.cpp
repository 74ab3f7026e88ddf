// Steam's library lists: the key-value reader and the library folders read from it. A
// text that reads is read again the same way, and every folder taken is absolute.
#include "fuzz/fuzz_input.h"
#include "util/launcher_configs.h"
#include "util/vdf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = quor::fuzz::as_text(data, size);
  auto entries = quor::util::read_vdf(text);
  if (entries) {
    auto again = quor::util::read_vdf(text);
    if (!again || again->size() != entries->size()) std::abort();
  }
  for (const auto& folder : quor::util::steam_library_folders(text)) {
    if (!folder.is_absolute()) std::abort();
  }
  return 0;
}
