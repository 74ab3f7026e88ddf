/*
 * Parses, writes and checks catalog manifests in memory, with no file access and no signature
 * work. A parsed manifest is only structurally complete: validate_catalog_manifest must still
 * check its top-level fields and then each entry, whose native and browser references go down to
 * check_immutable_payload_ref. The checks stop at the first failure and pass its message up
 * unchanged. Whether this client can use an entry is a separate question for is_usable_by_client,
 * so a manifest can be valid and still list sets that this client must skip.
 */
#include "draft/catalog/catalog_manifest.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "cards/card_image_url.h"
#include "draft/catalog/catalog_text.h"
#include "draft/catalog/manifest_json.h"
#include "util/hashing.h"
#include "util/json_write.h"
#include "util/local_time.h"
#include "util/unicode.h"

namespace quor::draft::catalog {

namespace {

using util::is_lower_hex;

nlohmann::ordered_json payload_ref_json(const PayloadRef& ref) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["path"] = ref.path;
  out["sha256"] = ref.sha256;
  out["bytes"] = ref.bytes;
  return out;
}

nlohmann::ordered_json platform_refs_json(const PlatformRefs& refs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["identity_count"] = refs.identity_count;
  out["power"] = payload_ref_json(refs.power);
  out["metadata"] = payload_ref_json(refs.metadata);
  return out;
}

// Keeps empty segments: "/a//b" gives "", "a", "" and "b", and a path without a slash gives itself
// as one segment. The segments are views into the path, so its text must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool is_plain_path_segment(std::string_view segment) {
  return !segment.empty() && std::ranges::all_of(segment, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;  // ASCII, no space and no control character
  });
}

// `codes_seen` is shared by all entries of one manifest, which is how a repeated code is found.
// The code is checked first because later messages quote it and the payload paths are compared
// with it.
Status check_set_entry(const CatalogSet& entry, std::set<std::string>& codes_seen) {
  const std::string& code = entry.code;
  if (!detail::is_catalog_code(code) || !codes_seen.insert(code).second) return fail("invalid or duplicate catalog code");
  if (auto ok = check_catalog_text(entry.name, "catalog name", 128); !ok) return ok;
  if (!util::parse_calendar_date(entry.released)) return fail("invalid released date");
  if (!cards::is_card_image_url(entry.art)) {
    return fail(code + " art URL is not a Scryfall URL");
  }
  if (entry.formats.empty() || entry.card_count == 0) return fail("invalid catalog entry " + code);
  for (std::size_t i = 0; i < entry.formats.size(); ++i) {
    const std::string& format = entry.formats[i];
    if (auto ok = check_catalog_text(format, "format", 64); !ok) return ok;
    // Searches only the formats before position i, so a format does not match itself. For i = 2
    // the range is positions 0 and 1, and getting its end back means no duplicate; for i = 0 the
    // range is empty.
    if (std::find(entry.formats.begin(), entry.formats.begin() + static_cast<std::ptrdiff_t>(i), format) !=
        entry.formats.begin() + static_cast<std::ptrdiff_t>(i)) {
      return fail(code + " contains duplicate format");
    }
  }
  if (auto ok = check_catalog_text(entry.status, "catalog status", 32); !ok) return ok;
  if (!is_lower_hex(entry.source_revision, 64)) {
    return fail(code + " source_revision must be 64 lowercase hex characters");
  }
  if (auto ok = check_catalog_text(entry.methodology_version, "methodology_version", 128); !ok) return ok;
  for (const auto& capability : entry.required_capabilities) {
    if (auto ok = check_catalog_text(capability, "required capability", 64); !ok) return ok;
  }
  // The native payloads may list more identities than there are cards, the browser payloads
  // exactly as many. With a card_count of 280, native 300 and browser 280 pass, while native 279
  // or browser 281 fails.
  if (entry.native.identity_count < entry.card_count || entry.browser.identity_count != entry.card_count) {
    return fail(code + " identity count mismatch");
  }
  if (auto ok = validate_platform_refs(code, kNativePlatform, entry.native); !ok) return ok;
  return validate_platform_refs(code, kBrowserPlatform, entry.browser);
}

}  // namespace

Result<CatalogManifest> read_catalog_manifest(std::string_view text) {
  return util::json::read<CatalogManifest>(text);
}

Result<CatalogSet> read_catalog_set(std::string_view text) { return util::json::read<CatalogSet>(text); }

std::string write_catalog_set(const CatalogSet& entry) {
  // ordered_json keeps insertion order, so the order of these assignments is part of the text.
  // Entries are compared by that text: a member left out here would let two different entries pass
  // as the same one.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["code"] = entry.code;
  out["name"] = entry.name;
  out["released"] = entry.released;
  out["art"] = entry.art;
  out["formats"] = entry.formats;
  out["status"] = entry.status;
  out["recommended"] = entry.recommended;
  out["source_revision"] = entry.source_revision;
  out["methodology_version"] = entry.methodology_version;
  out["required_capabilities"] = entry.required_capabilities;
  out["minimum_schema"] = entry.minimum_schema;
  out["card_count"] = entry.card_count;
  out["native"] = platform_refs_json(entry.native);
  out["browser"] = platform_refs_json(entry.browser);
  return util::json::dump_compact(out);
}

Status validate_catalog_manifest(const CatalogManifest& manifest) {
  if (manifest.schema_version != 1 || manifest.generation == 0 || manifest.sets.empty()) {
    return fail("invalid manifest schema or generation");
  }
  auto published = util::parse_rfc3339(manifest.published_at);
  if (!published) return fail("invalid published_at RFC3339 timestamp");
  // A timestamp ending in +02:00 parses, but its offset of 120 minutes is refused even though it
  // names a valid instant.
  if (published->utc_offset_minutes != 0) return fail("published_at must be UTC");
  std::set<std::string> codes_seen;
  for (const auto& entry : manifest.sets) {
    if (auto ok = check_set_entry(entry, codes_seen); !ok) return ok;
  }
  return {};
}

Status validate_platform_refs(std::string_view code, std::string_view platform, const PlatformRefs& refs) {
  if (auto ok = check_immutable_payload_ref(code, platform, "power", refs.power); !ok) return ok;
  return check_immutable_payload_ref(code, platform, "metadata", refs.metadata);
}

// The limit counts bytes, not characters: a name of 43 three-byte characters takes 129 bytes and
// fails a limit of 128.
Status check_catalog_text(std::string_view text, std::string_view label, std::size_t max_bytes) {
  if (text.size() > max_bytes || util::is_blank(text) || detail::has_control(text)) {
    return fail("invalid " + std::string(label));
  }
  return {};
}

Status check_immutable_payload_ref(std::string_view code, std::string_view platform, std::string_view kind,
                                   const PayloadRef& ref) {
  const std::string file_name = std::string(platform) + "-" + std::string(kind) + ".json";
  const auto segments = split_path(ref.path);
  // The leading slash makes the first of the seven segments empty, which is why the plain-segment
  // check starts at the second. The size is tested first, so the indexing after it stays in range;
  // a trailing slash would add an eighth segment and fail.
  bool path_ok = segments.size() == 7 && segments[0].empty() && segments[1] == "catalog" && segments[2] == "v1" &&
                 segments[3] == "releases" && is_lower_hex(segments[4], 64) && segments[5] == code &&
                 segments[6] == file_name &&
                 std::all_of(segments.begin() + 1, segments.end(), is_plain_path_segment);
  // Both ends of the size range are allowed: 1 byte and exactly kMaxPayloadBytes pass, 0 fails.
  // This checks the form of the digest and no payload is read here.
  bool ok = path_ok && is_lower_hex(ref.sha256, 64) && ref.bytes >= 1 && ref.bytes <= kMaxPayloadBytes;
  if (!ok) return fail("invalid immutable payload reference " + ref.path);
  return {};
}

// An empty capability list passes, since all_of is true for no elements, but one unknown
// capability makes the entry unusable. A minimum_schema of 0 or 1 passes and 2 does not.
bool is_usable_by_client(const CatalogSet& entry) {
  return entry.minimum_schema <= kClientSchema &&
         std::ranges::all_of(entry.required_capabilities,
                             [](const std::string& capability) { return capability == kClientCapability; }) &&
         (entry.status == "reviewed" || entry.status == "provisional");
}

// The pointer leads into manifest.sets, so it must not be used after the manifest is moved from,
// changed or destroyed.
const CatalogSet* find_catalog_set(const CatalogManifest& manifest, std::string_view code) {
  auto found = std::ranges::find(manifest.sets, code, &CatalogSet::code);
  return found == manifest.sets.end() ? nullptr : &*found;
}

}  // namespace quor::draft::catalog
