#include "draft/advisor/lci_metadata.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "embedded/lci_card_metadata_json.h"
#include "util/json_document.h"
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

namespace {

// The typed reader skips undeclared keys without looking at them; a key given twice is
// still an error anywhere in the document's objects that this table reads.
Status check_unique_keys(const util::json::Value& object) {
  std::vector<std::string_view> keys;
  for (const util::json::Member& member : object.members()) {
    if (std::find(keys.begin(), keys.end(), member.key) != keys.end()) {
      return fail("duplicate field `" + std::string(member.key) + "`" + util::json::position_suffix(member.key_end));
    }
    keys.push_back(member.key);
  }
  return {};
}

Status check_document_keys(const util::json::Value& root) {
  if (auto status = check_unique_keys(root); !status) return status;
  const util::json::Value* cards = root.find("cards");
  if (cards == nullptr) return {};
  if (auto status = check_unique_keys(*cards); !status) return status;
  for (const util::json::Member& card : cards->members()) {
    if (auto status = check_unique_keys(card.value); !status) return status;
  }
  return {};
}

}  // namespace

Result<Meta> parse_lci_metadata(std::string_view json_text) {
  auto document = util::json::parse(json_text);
  if (!document) return fail(document.error());
  if (auto status = check_document_keys(document->root()); !status) return fail(status.error());
  auto meta = util::json::read<Meta>(document->root());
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
