#include "draft/catalog/bundled_catalog.h"

#include <array>

#include "draft/catalog/manifest_signature.h"
#include "draft/catalog/power_payload.h"
#include "embedded/builtin_catalog_json.h"
#include "embedded/catalog_public_key_txt.h"
#include "util/json_document.h"
#include "util/json_read.h"

namespace quor::draft::catalog {

namespace {

constexpr std::array<std::string_view, 3> kRecordFields = {"manifest_text", "signature", "payloads"};

}  // namespace

std::string_view catalog_public_key() { return embedded::catalog_public_key_txt(); }

BuiltinCatalogSource embedded_catalog_source() {
  return {embedded::builtin_catalog_json(), embedded::catalog_public_key_txt()};
}

Result<BundledCatalog> load_bundled_catalog(std::string_view record_text) {
  auto document = util::json::parse(record_text);
  if (!document) return fail(document.error());
  const util::json::Value& root = document->root();
  if (!root.is_object()) return fail("bundled catalog must be object");
  if (auto ok = check_known_fields(root, kRecordFields, "bundled catalog"); !ok) return fail(ok.error());

  BundledCatalog out;
  const util::json::Value* manifest_text = root.find("manifest_text");
  if (manifest_text == nullptr || !manifest_text->is_string()) return fail("bundled manifest_text missing");
  out.manifest_text = manifest_text->as_string();
  const util::json::Value* signature = root.find("signature");
  if (signature == nullptr || !signature->is_string()) return fail("bundled signature missing");
  out.signature = signature->as_string();
  const util::json::Value* payloads = root.find("payloads");
  if (payloads == nullptr) return fail("bundled payloads missing");
  auto map = util::json::read<std::map<std::string, std::string>>(
      *payloads, {.duplicate_keys = util::json::DuplicateKeys::last_wins});
  if (!map) return fail(map.error());
  out.payloads = std::move(*map);
  return out;
}

Result<CatalogManifest> builtin_catalog_manifest(const BuiltinCatalogSource& source) {
  auto bundled = load_bundled_catalog(source.record_text);
  if (!bundled) return fail(bundled.error());
  return verify_manifest_signature(bundled->manifest_text, bundled->signature, source.public_key);
}

Result<CatalogSnapshot> builtin_catalog_snapshot(std::string_view code, std::string_view platform,
                                                 const BuiltinCatalogSource& source) {
  auto bundled = load_bundled_catalog(source.record_text);
  if (!bundled) return fail(bundled.error());
  auto manifest = verify_manifest_signature(bundled->manifest_text, bundled->signature, source.public_key);
  if (!manifest) return fail(manifest.error());
  const CatalogSet* entry = find_catalog_set(*manifest, code);
  if (entry == nullptr) return fail("catalog set not bundled");
  if (platform != kNativePlatform && platform != kBrowserPlatform) return fail("platform must be native or browser");
  if (!is_usable_by_client(*entry)) return fail("catalog set " + std::string(code) + " is unavailable for this client");
  const PlatformRefs& refs = platform == kNativePlatform ? entry->native : entry->browser;
  auto power = bundled->payloads.find(refs.power.path);
  if (power == bundled->payloads.end()) return fail("bundled power payload missing");
  auto metadata = bundled->payloads.find(refs.metadata.path);
  if (metadata == bundled->payloads.end()) return fail("bundled metadata payload missing");
  auto snapshot = build_catalog_snapshot(*entry, platform, power->second, metadata->second);
  if (!snapshot) return fail(snapshot.error());
  snapshot->source = SnapshotSource::bundled;
  return snapshot;
}

}  // namespace quor::draft::catalog
