// The card seed file: the input's lines, gzip-compressed as the file holds them, imported
// into a fresh card cache in the scratch folder. With the first byte odd, the input itself is the
// file, so damaged and truncated gzip streams are read too.
#include "cards/card_cache.h"
#include "cards/card_seed.h"
#include "fuzz/fuzz_input.h"
#include "util/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  const bool raw = (quor::fuzz::take_selector(text) & 1) != 0;
  std::string file;
  if (raw) {
    file = text;
  } else if (auto packed = quor::util::gzip_compress(text)) {
    file = std::move(*packed);
  } else {
    std::abort();
  }
  const auto path = quor::fuzz::write_scratch_file(quor::cards::kCardSeedFileName, file);
  // The cache's opening makes its file first (owner-only), so SQLite's ":memory:" name
  // would be a file in the working folder, kept from one input to the next.
  const auto cache = quor::fuzz::scratch_folder() / "cards.sqlite";
  std::error_code ignored;
  std::filesystem::remove(cache, ignored);
  auto db = quor::cards::ensure_card_cache_schema(cache);
  if (!db) std::abort();
  (void)quor::cards::import_card_seed(*db, path);
  return 0;
}
