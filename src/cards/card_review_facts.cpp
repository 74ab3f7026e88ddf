#include "cards/card_review_facts.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "cards/card_text.h"
#include "util/file_read.h"
#include "util/file_replace.h"
#include "util/file_stamp.h"
#include "util/json_read.h"
#include "util/json_record_write.h"
#include "util/json_write.h"
#include "util/program_version.h"
#include "util/unicode.h"

template <>
struct quor::util::json::Record<quor::cards::CardReviewFact> {
  static constexpr std::string_view name = "CardReviewFact";
  static constexpr auto fields = std::tuple{
      field("name", &quor::cards::CardReviewFact::name),
      field("schema_version", &quor::cards::CardReviewFact::schema_version).optional(),
      field("mana_cost", &quor::cards::CardReviewFact::mana_cost).optional(),
      field("mana_value", &quor::cards::CardReviewFact::mana_value).optional(),
      field("oracle_text", &quor::cards::CardReviewFact::oracle_text).optional(),
      field("keywords", &quor::cards::CardReviewFact::keywords).optional(),
  };
};

namespace quor::cards {
namespace {

constexpr ScryfallClientHeaders kReviewHeaders{
    .user_agent = QUOR_USER_AGENT " (local draft card reviews)",
    .accept = kAcceptJsonPreferred,
};

CardReviewFact fact_from_card(const ScryfallCard& card) {
  return CardReviewFact{
      .name = card.name,
      .schema_version = kReviewFactSchemaVersion,
      .mana_cost = card_or_face_text(card, &ScryfallCard::mana_cost, &ScryfallCardFace::mana_cost),
      .mana_value = card.cmc,
      .oracle_text = card_or_face_text(card, &ScryfallCard::oracle_text, &ScryfallCardFace::oracle_text),
      .keywords = card.keywords,
  };
}

CardReviewFact placeholder_fact(const std::string& name) {
  CardReviewFact fact;
  fact.name = name;
  fact.schema_version = kReviewFactSchemaVersion;
  return fact;
}

// The rated names that lack a current fact, in id order, at most one request's worth.
std::vector<std::string> names_to_ask_for(std::span<const uint32_t> arena_ids, const RatingMap& ratings,
                                          const ReviewFactMap& facts) {
  std::vector<std::string> names;
  for (uint32_t id : arena_ids) {
    if (names.size() == kMaxCollectionIdentifiers) break;
    auto rating = ratings.find(id);
    if (rating == ratings.end()) continue;
    if (needs_review_fact(rating->second.name, facts)) names.push_back(rating->second.name);
  }
  return names;
}

// The facts of a file's text: none when any of it is at fault.
ReviewFactMap parse_review_facts_text(std::string_view text) {
  if (text.size() > kMaxReviewFactsFileBytes || !util::is_valid_utf8(text)) return {};
  Result<ReviewFactMap> facts = util::json::read<ReviewFactMap>(text);
  if (!facts) return {};
  return std::move(*facts);
}

ReviewFactMap read_review_facts_file(const std::filesystem::path& file) {
  Result<std::string> text = util::read_file(file, kMaxReviewFactsFileBytes);
  if (!text) return {};
  return parse_review_facts_text(*text);
}

// The facts as last read, for the file they were read from: the advisor asks for
// them on every pick, under the Engine lock.
struct ReviewFactsMemo {
  std::mutex mutex;
  std::filesystem::path path;
  std::optional<util::FileStamp> stamp;  // none: nothing kept
  ReviewFactMap facts;
};

ReviewFactsMemo& review_facts_memo() {
  static ReviewFactsMemo memo;
  return memo;
}

}  // namespace

ReviewFactMap load_card_review_facts(const std::filesystem::path& file) {
  const std::optional<util::FileStamp> stamp = util::file_stamp(file, util::StampOf::regular_file);
  ReviewFactsMemo& memo = review_facts_memo();
  std::lock_guard lock(memo.mutex);
  if (stamp && memo.stamp == stamp && memo.path == file) return memo.facts;
  ReviewFactMap facts = read_review_facts_file(file);
  if (stamp && util::stamp_has_settled(*stamp, std::time(nullptr))) {
    memo.path = file;
    memo.stamp = stamp;
    memo.facts = facts;
  } else {
    memo.stamp.reset();
    memo.facts.clear();
  }
  return facts;
}

namespace {

// After this process wrote `text` to `file`: the facts a read would give, kept for the
// file's new stamp, so the picks right after a fetch do not parse it again while it
// settles. Its text is known, whatever the age of the stamp; a file that another writer
// replaced in between differs in its identity or size, and is read as usual.
void remember_written_facts(const std::filesystem::path& file, std::string_view text) {
  const std::optional<util::FileStamp> stamp = util::file_stamp(file, util::StampOf::regular_file);
  if (!stamp || stamp->size != static_cast<int64_t>(text.size())) return;
  ReviewFactMap facts = parse_review_facts_text(text);
  ReviewFactsMemo& memo = review_facts_memo();
  std::lock_guard lock(memo.mutex);
  memo.path = file;
  memo.stamp = stamp;
  memo.facts = std::move(facts);
}

}  // namespace

std::string write_card_review_facts(const ReviewFactMap& facts) {
  std::vector<const ReviewFactMap::value_type*> entries;
  entries.reserve(facts.size());
  for (const auto& entry : facts) entries.push_back(&entry);
  std::ranges::sort(entries, {}, [](const ReviewFactMap::value_type* entry) { return entry->first; });

  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const ReviewFactMap::value_type* entry : entries) out[entry->first] = util::json::record_text_form(entry->second);
  return util::json::dump_compact(out);
}

std::vector<std::string> review_fact_names_to_fetch(std::span<const uint32_t> arena_ids, const RatingMap& ratings,
                                                    const ReviewFactMap& facts) {
  return names_to_ask_for(arena_ids, ratings, facts);
}

std::optional<ReviewFactMap> request_card_review_facts(const ScryfallEndpoint& endpoint,
                                                       std::span<const std::string> names) {
  if (names.empty()) return ReviewFactMap{};
  std::vector<CollectionIdentifier> identifiers;
  identifiers.reserve(names.size());
  for (const std::string& name : names) identifiers.push_back({.name = name, .set = std::nullopt});
  Result<std::string> body = post_card_collection(endpoint, identifiers, kReviewHeaders);
  if (!body) return std::nullopt;
  Result<ScryfallCollectionResponse> reply = read_collection_reply(*body);
  if (!reply) return std::nullopt;

  ReviewFactMap learned;
  for (const ScryfallCard& card : reply->data) {
    learned.insert_or_assign(card_name_key(card.name), fact_from_card(card));
  }
  for (const ScryfallMissingCard& missing : reply->not_found) {
    learned.insert_or_assign(card_name_key(missing.name), placeholder_fact(missing.name));
  }
  return learned;
}

ReviewFactMap save_card_review_facts(const std::filesystem::path& file, const ReviewFactMap& learned) {
  ReviewFactMap facts = load_card_review_facts(file);
  for (const auto& [key, fact] : learned) facts.insert_or_assign(key, fact);
  // A failed save only means the new facts serve this call alone.
  const std::string text = write_card_review_facts(facts);
  if (util::replace_file(file, text)) remember_written_facts(file, text);
  return facts;
}

ReviewFactMap fetch_card_review_facts(const ScryfallEndpoint& endpoint, const std::filesystem::path& file,
                                      std::span<const uint32_t> arena_ids, const RatingMap& ratings) {
  ReviewFactMap facts = load_card_review_facts(file);
  const std::vector<std::string> names = names_to_ask_for(arena_ids, ratings, facts);
  if (names.empty()) return facts;
  std::optional<ReviewFactMap> learned = request_card_review_facts(endpoint, names);
  if (!learned) return facts;
  return save_card_review_facts(file, *learned);
}

}  // namespace quor::cards
