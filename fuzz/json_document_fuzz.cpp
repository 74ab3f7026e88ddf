// The strict JSON document reader, over any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto document = quor::util::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)document;
  return 0;
}
