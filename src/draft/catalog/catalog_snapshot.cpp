/*
 * Builds one snapshot from two payload texts, with the cheap checks first: platform, size, digest,
 * then parsing. The power payload is parsed before the metadata because its ratings are the roster
 * that the metadata's card ids are checked against. Count checks then tie both results to the
 * signed entry, and only after them are the parsed parts moved into the snapshot.
 */
#include "draft/catalog/catalog_snapshot.h"

#include "util/hashing.h"

namespace quor::draft::catalog {

std::string_view source_label(SnapshotSource source) {
  switch (source) {
    case SnapshotSource::remote: return "remote";
    case SnapshotSource::cache: return "cache";
    case SnapshotSource::bundled: break;
  }
  return "bundled";
}

Status check_payload_digest(std::string_view payload, const PayloadRef& ref) {
  // The length is compared first, so a text of the wrong size fails without being hashed.
  if (payload.size() != ref.bytes || util::sha256_hex(payload) != ref.sha256) {
    return fail("payload reference mismatch: " + ref.path);
  }
  return {};
}

Result<CatalogSnapshot> build_catalog_snapshot(const CatalogSet& entry, std::string_view platform,
                                               std::string_view power_text, std::string_view metadata_text) {
  const PlatformRefs* refs = nullptr;
  if (platform == kNativePlatform) {
    refs = &entry.native;
  } else if (platform == kBrowserPlatform) {
    refs = &entry.browser;
  } else {
    return fail("platform must be native or browser");
  }
  if (power_text.size() > kMaxPayloadBytes || metadata_text.size() > kMaxPayloadBytes) {
    return fail("catalog payload exceeds 8 MiB");
  }
  if (auto ok = check_payload_digest(power_text, refs->power); !ok) return fail(ok.error());
  if (auto ok = check_payload_digest(metadata_text, refs->metadata); !ok) return fail(ok.error());
  auto power = parse_power_payload(entry, platform, power_text);
  if (!power) return fail(power.error());
  auto attrs = parse_metadata_payload(entry, platform, metadata_text, power->ratings);
  if (!attrs) return fail(attrs.error());

  const std::size_t count = power->ratings.size();
  // The metadata parser counts key names, not ids: "7" and "07" are two keys there but fill one
  // slot in attrs, and the comparison with attrs->size() refuses such a pair.
  if (count != refs->identity_count || count != attrs->size() || count != power->power.intrinsic.size()) {
    return fail(entry.code + " snapshot roster count mismatch");
  }
  // Ids that share a card name count once here, while identity_count above counts every id.
  if (canonical_card_names(power->ratings).size() != entry.card_count) {
    return fail(entry.code + " canonical card roster mismatch");
  }
  return CatalogSnapshot{.entry = entry,
                         .power_text = std::string(power_text),
                         .metadata_text = std::string(metadata_text),
                         .power = std::move(power->power),
                         .source = SnapshotSource::bundled,
                         .ratings = std::move(power->ratings),
                         .attrs = std::move(*attrs)};
}

std::set<std::string> canonical_card_names(const RatingMap& ratings) {
  std::set<std::string> names;
  for (const auto& [id, rating] : ratings) {
    std::string_view name = rating.name;
    // "A // B" gives "A"; without a separator find returns npos and the whole name is kept.
    names.emplace(name.substr(0, name.find(" // ")));
  }
  return names;
}

}  // namespace quor::draft::catalog
