/*
 * A new client starts with no held manifest, downloads or generation floor; only client.public_key
 * is trimmed, while the key inside client.builtin stays as given.
 */
#include "draft/catalog/catalog_client.h"

#include "util/unicode.h"

namespace quor::draft::catalog {

CatalogClient catalog_client_new(std::filesystem::path cache_dir, const CatalogSettings& settings) {
  CatalogClient client;
  client.cache_dir = std::move(cache_dir);
  client.base_url = settings.base_url;
  client.public_key = util::trim_white_space(settings.builtin.public_key);
  client.builtin = settings.builtin;
  client.transfer = settings.transfer;
  return client;
}

}  // namespace quor::draft::catalog
