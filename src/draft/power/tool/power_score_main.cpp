// Scores every card of a facts bundle under the built-in Quor Power methodology.
// Input: a facts bundle on standard input. Output: a JSON array holding each card's
// assessment (its JSON form), in bundle order. Exit code 1 with a message on bad input.
// The data tools run this program so that the scorer has one implementation.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "cards/card_facts.h"
#include "draft/power/intrinsic_scorer.h"
#include "draft/power/methodology.h"

int main() {
  using namespace quor::draft::power;
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const auto bundle = quor::cards::read_facts_bundle(input);
  if (!bundle) {
    std::fprintf(stderr, "quor_power_score: %s\n", bundle.error().c_str());
    return 1;
  }
  const auto methodology = load_embedded_methodology(embedded_methodology_text());
  if (!methodology) {
    std::fprintf(stderr, "quor_power_score: %s\n", methodology.error().c_str());
    return 1;
  }
  auto assessments = nlohmann::json::array();
  for (const auto& facts : bundle->cards) assessments.push_back(to_json_value(score_intrinsic_power(facts, *methodology)));
  std::cout << assessments.dump(1) << '\n';
  return std::cout.good() ? 0 : 1;
}
