// Supplemental rating files: one pack or a list of packs, object or positional form,
// from the whole text and pack by pack from the parsed document.
#include "draft/ratings/supplemental_pack.h"
#include "fuzz/fuzz_input.h"
#include "util/json_document.h"

namespace ratings = quor::draft::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  (void)ratings::parse_supplemental_input(text);
  if (auto document = quor::util::json::parse(text)) {
    (void)ratings::read_supplemental_pack(document->root());
    for (const auto& element : document->root().elements()) (void)ratings::read_supplemental_pack(element);
  }
  return 0;
}
