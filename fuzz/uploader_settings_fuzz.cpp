// The uploader's settings file and its sealed token: the input is the settings file,
// read with a fixed key (the seeds hold tokens sealed under it); its text is also tried
// as a stored token.
#include "draft/ratings/seventeenlands_config.h"
#include "draft/ratings/token_protection.h"
#include <string>

#include "fuzz/fuzz_input.h"

namespace ratings = quor::draft::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto key_file = [] {
    const auto path = quor::fuzz::write_scratch_file(ratings::kTokenKeyFileName, std::string(32, '*'));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path;
  }();
  std::string_view text = quor::fuzz::as_text(data, size);
  const auto config_file = quor::fuzz::write_scratch_file(ratings::kSeventeenLandsConfigFileName, text);
  // Private like the program's own, or the reader refuses it before parsing.
  std::filesystem::permissions(config_file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  (void)ratings::read_seventeenlands_config(config_file, key_file);
  (void)ratings::unprotect_token(key_file, text);
  (void)ratings::is_uuid_v4_token(text);
  quor::fuzz::discard_set_aside_files(quor::fuzz::scratch_folder());
  return 0;
}
