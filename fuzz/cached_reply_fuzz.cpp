// Cached rating service replies in the rating library folder, read as a ratings file and
// through the folder listing with its name-key index; the file's name is checked too.
#include "draft/ratings/cached_replies.h"
#include "draft/ratings/seventeenlands_client.h"
#include "fuzz/fuzz_input.h"

namespace ratings = quor::draft::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  static const auto folder = [] {
    auto path = quor::fuzz::scratch_folder() / "library";
    std::filesystem::create_directories(path);
    return path;
  }();
  const auto path = folder / "ratings_LCI_PremierDraft.json";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)ratings::load_cached_ratings_file("LCI", "PremierDraft", path);
  (void)ratings::detail::list_cached_replies(folder);
  (void)ratings::detail::parse_cached_reply_name(text.substr(0, 255));
  return 0;
}
