#pragma once

// The image-address rule for every card and set image the program stores or shows.

#include <optional>
#include <string>
#include <string_view>

namespace quor::cards {

// The fixed start of every image address: the secure address of the card-image host and
// a slash.
inline constexpr std::string_view kScryfallImageBase = "https://cards.scryfall.io/";

// https on the card-image host, that is, starting with kScryfallImageBase (byte for
// byte), and no control character or white space anywhere.
bool is_card_image_url(std::string_view url);
// The address when is_card_image_url holds for it, else none.
std::optional<std::string> keep_scryfall_image_url(const std::optional<std::string>& url);

}  // namespace quor::cards
