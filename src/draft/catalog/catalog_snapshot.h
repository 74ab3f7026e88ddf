#pragma once

// A catalog snapshot: one set's verified entry with its power and metadata payloads for
// one platform, parsed and cross-checked. build_catalog_snapshot is the only maker of
// snapshots, so every snapshot in the system has passed the same checks.

#include <set>
#include <string>
#include <string_view>

#include "draft/catalog/catalog_manifest.h"
#include "draft/catalog/metadata_payload.h"
#include "draft/catalog/power_payload.h"
#include "records/rating.h"
#include "util/result.h"

namespace quor::draft::catalog {

// Where a snapshot's payload texts came from.
enum class SnapshotSource { remote, cache, bundled };

// "remote", "cache" or "bundled".
std::string_view source_label(SnapshotSource source);

struct CatalogSnapshot {
  CatalogSet entry;           // the signed entry, both platforms' references included
  std::string power_text;     // exactly as received; matches its reference
  std::string metadata_text;  // exactly as received; matches its reference
  PowerCatalog power;
  SnapshotSource source = SnapshotSource::bundled;
  RatingMap ratings;
  CardAttrsMap attrs;
};

// The payload's SHA-256 and length must equal the reference's. Fails with "payload
// reference mismatch: <path>".
Status check_payload_digest(std::string_view payload, const PayloadRef& ref);

// Checks both payloads against the platform's references and each other, and assembles
// the snapshot with the source "bundled" (callers set their own).
Result<CatalogSnapshot> build_catalog_snapshot(const CatalogSet& entry, std::string_view platform,
                                               std::string_view power_text, std::string_view metadata_text);

// The distinct card names of the ratings, each up to its first " // ".
std::set<std::string> canonical_card_names(const RatingMap& ratings);

}  // namespace quor::draft::catalog
