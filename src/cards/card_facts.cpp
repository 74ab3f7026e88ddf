#include "cards/card_facts.h"

#include <tuple>

#include "embedded/lci_facts_bundle_json.h"
#include "util/json_read.h"

// The JSON form of the facts records. Cards and faces accept only their own keys; a
// bundle carries descriptive keys of its own ("source", "manifest", …) and skips them.
template <>
struct quor::util::json::Record<quor::cards::CardFaceFacts> {
  using F = quor::cards::CardFaceFacts;
  static constexpr std::string_view name = "CardFaceFacts";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{
      field("name", &F::name),
      field("mana_cost", &F::mana_cost),
      field("type_line", &F::type_line),
      field("oracle_text", &F::oracle_text),
      field("keywords", &F::keywords).optional(),
      field("power", &F::power),
      field("toughness", &F::toughness),
      field("loyalty", &F::loyalty),
  };
};

template <>
struct quor::util::json::Record<quor::cards::CardFacts> {
  using F = quor::cards::CardFacts;
  static constexpr std::string_view name = "CardFacts";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::reject};
  static constexpr auto fields = std::tuple{
      field("card_key", &F::card_key),
      field("arena_ids", &F::arena_ids).optional(),
      field("name", &F::name),
      field("set", &F::set),
      field("layout", &F::layout),
      field("colors", &F::colors).optional(),
      field("rarity", &F::rarity),
      field("mana_value", &F::mana_value),
      field("faces", &F::faces),
      field("source_snapshot_id", &F::source_snapshot_id),
      field("facts_hash", &F::facts_hash),
  };
};

template <>
struct quor::util::json::Record<quor::cards::FactsBundle> {
  using F = quor::cards::FactsBundle;
  static constexpr std::string_view name = "FactsBundle";
  static constexpr RecordOptions options{.unknown_fields = UnknownFields::ignore};
  static constexpr auto fields = std::tuple{
      field("set", &F::set),
      field("cards", &F::cards),
  };
};

namespace quor::cards {

Result<CardFaceFacts> read_card_face_facts(std::string_view json) {
  return util::json::read<CardFaceFacts>(json);
}

Result<CardFacts> read_card_facts(std::string_view json) { return util::json::read<CardFacts>(json); }

Result<FactsBundle> read_facts_bundle(std::string_view json) { return util::json::read<FactsBundle>(json); }

LazyFactsBundle::LazyFactsBundle(std::function<std::string_view()> text) : text_(std::move(text)) {}

const Result<FactsBundle>& LazyFactsBundle::get() const {
  std::call_once(once_, [this] { result_.emplace(read_facts_bundle(text_())); });
  return *result_;
}

std::string_view lci_facts_bundle_text() { return embedded::lci_facts_bundle_json(); }

const Result<FactsBundle>& load_lci_facts_bundle() {
  static const LazyFactsBundle bundle(lci_facts_bundle_text);
  return bundle.get();
}

}  // namespace quor::cards
