// The card review facts cache file, read as the advisor reads it; what reads back must
// write and read again to the same map.
#include "cards/card_review_facts.h"
#include "fuzz/fuzz_input.h"

namespace cards = quor::cards;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = quor::fuzz::write_scratch_file(cards::kReviewFactsFileName, quor::fuzz::as_text(data, size));
  cards::ReviewFactMap facts = cards::load_card_review_facts(path);
  if (facts.empty()) return 0;
  const auto again = quor::fuzz::write_scratch_file("again.json", cards::write_card_review_facts(facts));
  if (!(cards::load_card_review_facts(again) == facts)) std::abort();
  return 0;
}
