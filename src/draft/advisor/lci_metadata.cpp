#include "draft/advisor/lci_metadata.h"

#include <cstdio>
#include <cstdlib>

#include "embedded/lci_card_metadata_json.h"
#include "util/json_read.h"
#include "util/unicode.h"

template <>
struct quor::util::json::Record<quor::draft::advisor::Fact> {
  static constexpr std::string_view name = "Fact";
  static constexpr auto fields = std::tuple{
      field("type_line", &quor::draft::advisor::Fact::type_line),
      field("oracle_text", &quor::draft::advisor::Fact::oracle_text),
      field("mana_value", &quor::draft::advisor::Fact::mana_value).optional()};
};

template <>
struct quor::util::json::Record<quor::draft::advisor::Meta> {
  static constexpr std::string_view name = "Meta";
  static constexpr auto fields = std::tuple{field("cards", &quor::draft::advisor::Meta::cards)};
};

namespace quor::draft::advisor {

std::string lower_front_face(std::string_view text) {
  return util::to_lower_unicode(text.substr(0, text.find(" // ")));
}

Result<Meta> parse_lci_metadata(std::string_view json_text) {
  auto meta = util::json::read<Meta>(json_text);
  if (!meta) return fail(meta.error());
  for (auto& [id, fact] : meta->cards) {
    fact.type_front = lower_front_face(fact.type_line);
    fact.oracle_front = lower_front_face(fact.oracle_text);
  }
  return meta;
}

const Meta& lci_metadata() {
  // A function-local static is initialised once, safely under concurrent first use.
  static const Meta meta = [] {
    auto parsed = parse_lci_metadata(embedded::lci_card_metadata_json());
    if (!parsed) {
      std::fprintf(stderr, "bundled LCI metadata is validated: %s\n", parsed.error().c_str());
      std::abort();
    }
    return std::move(*parsed);
  }();
  return meta;
}

}  // namespace quor::draft::advisor
