/*
 * Joins the set, the format and two canonical JSON texts into one message and hashes it; if either
 * text cannot be written, its error is returned and nothing is hashed.
 */
#include "draft/power/catalog_hash.h"

#include "draft/power/canonical_json.h"
#include "util/hashing.h"

namespace quor::draft::power {

Result<std::string> power_catalog_hash(std::string_view set, std::string_view format, const nlohmann::json& ratings,
                                       const nlohmann::json& cards) {
  auto ratings_text = detail::canonical_json_text(ratings);
  if (!ratings_text) return std::unexpected(ratings_text.error());
  auto cards_text = detail::canonical_json_text(cards);
  if (!cards_text) return std::unexpected(cards_text.error());

  std::string message("quor-power-bundle-v1");
  message.push_back('\0');
  // The zero byte keeps neighbours apart: "ab" with "c" and "a" with "bc" give different messages.
  message.append(set).push_back('\0');
  message.append(format).push_back('\0');
  message.append(*ratings_text).push_back('\0');
  message.append(*cards_text);
  return util::sha256_hex(message);
}

}  // namespace quor::draft::power
