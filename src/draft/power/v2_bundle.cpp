#include "draft/power/v2_bundle.h"

#include <tuple>

#include "embedded/fra_v2_bundle_json.h"
#include "embedded/hob_v2_bundle_json.h"
#include "util/json_read.h"

namespace quor::util::json {

using quor::draft::power::V2Bundle;
using quor::draft::power::V2Card;

// Other members are ignored; a declared member given twice is an error.
template <>
struct Record<V2Card> {
  static constexpr std::string_view name = "V2Card";
  static constexpr auto fields = std::tuple{
      field("arena_ids", &V2Card::arena_ids),
      field("intrinsic_power", &V2Card::intrinsic_power),
      field("grade", &V2Card::grade),
      field("confidence", &V2Card::confidence),
      field("floor", &V2Card::floor),
      field("ceiling", &V2Card::ceiling),
      field("observed", &V2Card::observed),
      field("evidence_weight", &V2Card::evidence_weight)};
};

template <>
struct Record<V2Bundle> {
  static constexpr std::string_view name = "V2Bundle";
  static constexpr auto fields = std::tuple{
      field("set", &V2Bundle::set),
      field("format", &V2Bundle::format),
      field("methodology_version", &V2Bundle::methodology_version),
      field("revision", &V2Bundle::revision),
      field("cards", &V2Bundle::cards)};
};

}  // namespace quor::util::json

namespace quor::draft::power {

Result<V2Bundle> read_v2_bundle(std::string_view text) { return util::json::read<V2Bundle>(text); }

const Result<V2Bundle>& load_hob_v2_bundle() {
  // A function-local static is initialised once, even when several threads ask at once.
  static const Result<V2Bundle> bundle = read_v2_bundle(embedded::hob_v2_bundle_json());
  return bundle;
}

const Result<V2Bundle>& load_fra_v2_bundle() {
  static const Result<V2Bundle> bundle = read_v2_bundle(embedded::fra_v2_bundle_json());
  return bundle;
}

std::unordered_map<uint32_t, const V2Card*> map_v2_cards_by_arena_id(const V2Bundle& bundle) {
  std::unordered_map<uint32_t, const V2Card*> by_id;
  for (const auto& card : bundle.cards) {
    for (uint32_t id : card.arena_ids) by_id.insert_or_assign(id, &card);
  }
  return by_id;
}

}  // namespace quor::draft::power
