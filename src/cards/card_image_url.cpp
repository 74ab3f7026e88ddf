#include "cards/card_image_url.h"

#include "util/unicode.h"

namespace quor::cards {

bool is_card_image_url(std::string_view url) {
  if (!url.starts_with(kScryfallImageBase)) return false;
  for (char32_t c : util::decode_utf8(url)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || util::is_white_space(c)) return false;
  }
  return true;
}

std::optional<std::string> keep_scryfall_image_url(const std::optional<std::string>& url) {
  if (url && is_card_image_url(*url)) return url;
  return std::nullopt;
}

}  // namespace quor::cards
