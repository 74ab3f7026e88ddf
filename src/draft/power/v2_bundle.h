#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace quor::draft::power {

// One reviewed card of a V2 rating bundle.
struct V2Card {
  std::vector<uint32_t> arena_ids;  // every printing of the card; may be empty
  double intrinsic_power = 0.0;     // 1-55 Power scale
  std::string grade;
  double confidence = 0.0;
  double floor = 0.0;
  double ceiling = 0.0;
  bool observed = false;
  double evidence_weight = 0.0;

  bool operator==(const V2Card&) const = default;
};

// A reviewed rating bundle of one set, built into the program.
struct V2Bundle {
  std::string set;
  std::string format;  // used only when exactly "Limited"
  std::string methodology_version;
  std::string revision;
  std::vector<V2Card> cards;

  bool operator==(const V2Bundle&) const = default;
};

// Reads a bundle text: every declared member required, other members ignored, a member
// given twice an error. No value is range-checked.
Result<V2Bundle> read_v2_bundle(std::string_view text);

// The built-in HOB and FRA bundles, each read on first use and kept (a failure as its
// message). Safe to call from several threads; each text is read at most once.
const Result<V2Bundle>& load_hob_v2_bundle();
const Result<V2Bundle>& load_fra_v2_bundle();

// Every Arena id listed by a card of `bundle`, mapped to that card; a later card listing
// the same id wins. The pointers refer into `bundle`.
std::unordered_map<uint32_t, const V2Card*> map_v2_cards_by_arena_id(const V2Bundle& bundle);

}  // namespace quor::draft::power
