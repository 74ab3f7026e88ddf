#pragma once

// The built-in metadata of the LCI set: type line, rules text and mana value of every
// card by Arena id. Parsed once, on first use, and shared read-only by every thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.h"

namespace quor::draft::advisor {

// One card's facts. Double-faced cards hold both faces joined with " // ".
struct Fact {
  std::string type_line;
  std::string oracle_text;
  double mana_value = 0.0;  // 0 when the card has none
  // Front faces (the text before the first " // "), lower-cased, kept for pattern tests.
  std::string type_front;
  std::string oracle_front;

  bool operator==(const Fact&) const = default;
};

struct Meta {
  std::unordered_map<uint32_t, Fact> cards;
};

// Parses a metadata document; the error names the record that failed ("struct Meta",
// "struct Fact"). Unknown keys are skipped.
Result<Meta> parse_lci_metadata(std::string_view json_text);

// The built-in table. The first call parses it; a document that does not parse stops
// the program with its message.
const Meta& lci_metadata();

// The text before the first " // " (all of it without one), lower-cased per Unicode.
std::string lower_front_face(std::string_view text);

}  // namespace quor::draft::advisor
