// The power and metadata payload readers of a catalog set, checked against the built-in
// catalog's first set entry (and, for metadata, its ratings). A mutated power payload
// rarely keeps its catalog hash, so the rating and evidence checks also run on every
// rating and card of the input directly.
#include "draft/catalog/bundled_catalog.h"
#include "draft/catalog/metadata_payload.h"
#include "draft/catalog/power_payload.h"
#include "fuzz/fuzz_input.h"
#include "util/json_document.h"

namespace catalog = quor::draft::catalog;
namespace json = quor::util::json;

namespace {

const catalog::CatalogSnapshot& builtin_snapshot() {
  static const catalog::CatalogSnapshot snapshot = [] {
    auto manifest = catalog::builtin_catalog_manifest();
    if (!manifest || manifest->sets.empty()) std::abort();
    auto made = catalog::builtin_catalog_snapshot(manifest->sets.front().code, catalog::kNativePlatform);
    if (!made) std::abort();
    return std::move(*made);
  }();
  return snapshot;
}

void check_records(std::string_view text) {
  auto document = json::parse(text);
  if (!document || !document->root().is_object()) return;
  if (const json::Value* ratings = document->root().find("ratings")) {
    for (const json::Value& rating : ratings->elements()) (void)catalog::check_rating_record(rating);
  }
  if (const json::Value* cards = document->root().find("cards")) {
    for (const json::Member& card : cards->members()) {
      if (const json::Value* evidence = card.value.find("raw_evidence")) (void)catalog::check_raw_evidence(*evidence);
    }
  }
}

}  // namespace

// The built-in snapshot is read before the first input, so its cost is not counted against it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)builtin_snapshot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const catalog::CatalogSnapshot& snapshot = builtin_snapshot();
  std::string_view text = quor::fuzz::as_text(data, size);
  const uint8_t selector = quor::fuzz::take_selector(text);
  const std::string_view platform = (selector & 1) != 0 ? catalog::kBrowserPlatform : catalog::kNativePlatform;
  if ((selector & 2) != 0) {
    (void)catalog::parse_metadata_payload(snapshot.entry, platform, text, snapshot.ratings);
  } else {
    (void)catalog::parse_power_payload(snapshot.entry, platform, text);
    check_records(text);
  }
  return 0;
}
