#include "cards/card_image_url.h"

#include <algorithm>

#include "util/unicode.h"

namespace quor::cards {

bool is_card_image_url(std::string_view url) {
  if (!url.starts_with(kScryfallImageBase)) return false;
  // An ASCII address (nearly all) is checked in place: a control byte or a space fails it.
  if (std::all_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::none_of(url.begin(), url.end(), [](char c) { return c <= ' ' || c == '\x7f'; });
  }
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
