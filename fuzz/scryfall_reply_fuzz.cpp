// The card service's replies: one card, and a collection reply (as parsed and as read
// from the reply body), with the texts the enrichment takes from a card.
#include "cards/scryfall_records.h"
#include "cards/scryfall_requests.h"
#include "fuzz/fuzz_input.h"

namespace cards = quor::cards;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = quor::fuzz::as_text(data, size);
  if (auto card = cards::parse_scryfall_card(text)) {
    (void)cards::card_or_face_text(*card, &cards::ScryfallCard::mana_cost, &cards::ScryfallCardFace::mana_cost);
    (void)cards::card_or_face_text(*card, &cards::ScryfallCard::oracle_text, &cards::ScryfallCardFace::oracle_text);
  }
  (void)cards::parse_collection_response(text);
  (void)cards::read_collection_reply(text);
  return 0;
}
