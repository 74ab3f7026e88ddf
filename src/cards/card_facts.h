#pragma once

// Static card facts: the printed, unchanging facts of a card, with its identity and the
// provenance of the facts, gathered per set. The power model scores cards from them.
// The readers are strict: a record rejects keys it does not declare (a bundle ignores
// them), a repeated key and a value of the wrong JSON type.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quor::cards {

// The facts of one printed face.
struct CardFaceFacts {
  std::string name;
  std::optional<std::string> mana_cost;  // brace symbols such as "{3}{U}{U}"; may be empty
  std::optional<std::string> type_line;
  std::optional<std::string> oracle_text;
  std::vector<std::string> keywords;
  std::optional<std::string> power;  // printed texts, not numbers ("*" is a power)
  std::optional<std::string> toughness;
  std::optional<std::string> loyalty;

  bool operator==(const CardFaceFacts&) const = default;
};

// The facts of one card.
struct CardFacts {
  std::string card_key;             // stable identity of the card
  std::vector<uint32_t> arena_ids;  // the ids under which the game shows the card
  std::string name;                 // two faces: both names joined by " // "
  std::string set;
  std::string layout;               // "normal", "transform", "adventure", …
  std::vector<std::string> colors;  // colour letters
  std::string rarity;
  std::optional<double> mana_value;
  std::vector<CardFaceFacts> faces;  // printed order, front first
  std::string source_snapshot_id;    // the snapshot of the source data the facts came from
  std::string facts_hash;

  bool operator==(const CardFacts&) const = default;
};

// The facts of one set.
struct FactsBundle {
  std::string set;
  std::vector<CardFacts> cards;

  bool operator==(const FactsBundle&) const = default;
};

// Each reader takes one JSON document holding one record; nothing but white space may
// follow it. Errors name the field or key and the place in the text.
Result<CardFaceFacts> read_card_face_facts(std::string_view json);
Result<CardFacts> read_card_facts(std::string_view json);
Result<FactsBundle> read_facts_bundle(std::string_view json);

// A facts bundle read from a built-in text the first time it is asked for, and kept for
// the rest of the process. Concurrent first callers wait for the one read; a failed
// read is kept as its error message and never retried.
class LazyFactsBundle {
 public:
  explicit LazyFactsBundle(std::function<std::string_view()> text);

  const Result<FactsBundle>& get() const;

 private:
  std::function<std::string_view()> text_;
  mutable std::once_flag once_;
  mutable std::optional<Result<FactsBundle>> result_;
};

// The built-in facts of the LCI draft cards, read on first use: the bundle, or the
// reader's error message when the built-in text cannot be read.
const Result<FactsBundle>& load_lci_facts_bundle();

// The built-in LCI facts text, exactly as carried in the program.
std::string_view lci_facts_bundle_text();

}  // namespace quor::cards
