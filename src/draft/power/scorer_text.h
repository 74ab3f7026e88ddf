#pragma once

// Text rules of the intrinsic power scorer, exposed for its tests.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draft/power/methodology.h"

namespace quor::draft::power::detail {

// A power or toughness text as a number; nothing for "*", "X", "1+*", empty or malformed text.
std::optional<double> parse_body_number(std::string_view text);

// True for "if ...", "..., if ...", "whenever ..." and "when ..." other than the card's own entering.
bool is_conditional_sentence(std::string_view sentence);

struct Sentence {
  std::string_view text;
  bool conditional = false;
};

// The prepared oracle text (lower-cased, the card's name read as "this") cut into sentences
// at line feeds, "." and ";": each piece trimmed, empty pieces dropped, in text order.
class OracleSentences {
 public:
  explicit OracleSentences(std::string_view prepared_text);

  std::string_view text() const { return text_; }
  const std::vector<Sentence>& sentences() const { return sentences_; }

 private:
  std::string_view text_;
  std::vector<Sentence> sentences_;
};

// The largest targeted-removal value of the unconditional sentences, 0 when none.
double score_targeted_removal(const OracleSentences& oracle, const RemovalSettings& settings);
// The largest immediate card draw of the unconditional sentences, 0 when none.
double score_card_advantage(const OracleSentences& oracle, const AdvantageSettings& settings);
// The largest creation of the card's own tokens, 0 when none.
double score_token_material(const OracleSentences& oracle, const MaterialSettings& settings);
// True when the text asks for a condition: a conditional sentence or a build-around phrase.
bool is_narrow(const OracleSentences& oracle);

}  // namespace quor::draft::power::detail
