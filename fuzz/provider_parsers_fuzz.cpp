// The rating providers' exports (a page script, two web pages, a spreadsheet export and
// a JSON document): every parser reads the same input.
#include "draft/ratings/provider_parsers.h"
#include "fuzz/fuzz_input.h"

namespace ratings = quor::draft::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  (void)ratings::parse_draftsim_payload(text);
  (void)ratings::parse_aetherhub_payload(text);
  (void)ratings::parse_card_game_base_payload(text);
  (void)ratings::parse_community_sheet_payload(text);
  (void)ratings::parse_limited_level_ups_payload(text);
  (void)ratings::decode_html_entities(text);
  (void)ratings::labelled_score(text, "AI Rating:");
  return 0;
}
