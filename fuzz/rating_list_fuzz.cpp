// Rating lists as the rating service and its cached replies hold them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "draft/ratings/rating_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = quor::draft::ratings::parse_rating_list(std::string_view(reinterpret_cast<const char*>(data), size));
  if (list) (void)quor::draft::ratings::map_ratings_by_card_id(std::move(*list));
  return 0;
}
