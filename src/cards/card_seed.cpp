#include "cards/card_seed.h"

#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "cards/card_cache.h"
#include "cards/utf8_check.h"
#include "cards/write_transaction.h"
#include "util/gzip.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

constexpr const char* kInsertSeedCard =
    "INSERT OR REPLACE INTO cards\n"
    "  (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image,art_crop)\n"
    "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)";

// A card line is a few hundred bytes. A far longer line is skipped unread, so a wrong or
// damaged file cannot make the import hold one huge line in memory.
constexpr size_t kMaxLineBytes = 1024 * 1024;

// A card line nests a few levels (the object, its colour list, objects of fields that are
// ignored); a line nested far deeper is not taken as a card.
constexpr int kMaxLineDepth = 64;

// One line of the seed file.
struct RawCard {
  uint32_t arena_id = 0;
  std::string name;
  std::string mana_cost;
  float cmc = 0.0f;
  std::optional<std::string> art_crop;
  std::string colors;
  std::string type_line;
  std::string rarity;
  std::string set;
  std::optional<std::string> image;
};

// Parses the line as one JSON object whose top-level keys are unique.
std::optional<nlohmann::json> parse_line_object(std::string_view line) {
  bool refused = false;
  std::unordered_set<std::string> keys;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth > kMaxLineDepth) refused = true;
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
      refused = true;
    }
    return !refused;
  };
  nlohmann::json value = nlohmann::json::parse(line, watch, /*allow_exceptions=*/false);
  if (refused || value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// Reads a member that may be absent (leaving `out` as it is) but, when present, must be
// a string. Gives false when the member has another type.
bool take_string(const nlohmann::json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// As take_string, allowing null as well.
bool take_optional_string(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// The card on one line, or none when the line is not a valid card.
std::optional<RawCard> read_raw_card(std::string_view line) {
  auto object = parse_line_object(line);
  if (!object) return std::nullopt;
  RawCard card;

  auto id = object->find("arena_id");
  if (id == object->end() || !id->is_number_unsigned()) return std::nullopt;
  uint64_t id_value = id->get<uint64_t>();
  if (id_value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  card.arena_id = static_cast<uint32_t>(id_value);

  auto name = object->find("name");
  if (name == object->end() || !name->is_string()) return std::nullopt;
  card.name = name->get<std::string>();

  if (auto cmc = object->find("cmc"); cmc != object->end()) {
    if (!cmc->is_number()) return std::nullopt;
    card.cmc = static_cast<float>(cmc->get<double>());
  }
  if (auto colors = object->find("colors"); colors != object->end()) {
    if (!colors->is_array()) return std::nullopt;
    for (const nlohmann::json& entry : *colors) {
      if (!entry.is_string()) return std::nullopt;
      card.colors += entry.get_ref<const std::string&>();
    }
  }
  if (!take_string(*object, "mana_cost", card.mana_cost) || !take_string(*object, "type_line", card.type_line) ||
      !take_string(*object, "rarity", card.rarity) || !take_string(*object, "set", card.set) ||
      !take_optional_string(*object, "image", card.image) ||
      !take_optional_string(*object, "art_crop", card.art_crop)) {
    return std::nullopt;
  }
  return card;
}

void bind_raw_card(SQLite::Statement& statement, const RawCard& card) {
  statement.bind(1, static_cast<int64_t>(card.arena_id));
  statement.bind(2, card.name);
  statement.bind(3, card.mana_cost);
  statement.bind(4, static_cast<double>(card.cmc));
  statement.bind(5, card.colors);
  statement.bind(6, card.type_line);
  statement.bind(7, card.rarity);
  statement.bind(8, card.set);
  detail::bind_optional(statement, 9, keep_scryfall_image_url(card.image));
  detail::bind_optional(statement, 10, keep_scryfall_image_url(card.art_crop));
}

}  // namespace

Result<int64_t> import_card_seed(SQLite::Database& db, const std::filesystem::path& path, CardSeedBounds bounds) {
  auto reader = util::GzipLineReader::open(path, bounds.max_unpacked_bytes);
  if (!reader) return fail(reader.error());
  try {
    detail::DeferredTransaction transaction(db);
    int64_t written = 0;
    {
      SQLite::Statement insert(db, kInsertSeedCard);
      std::string line;
      int64_t line_number = 0;
      while (true) {
        bool overlong = false;
        auto more = reader->read_line(line, kMaxLineBytes, overlong);
        if (!more) return fail("card seed not imported: " + more.error());
        if (!*more) break;
        if (++line_number > bounds.max_lines) {
          return fail("card seed not imported: " + path.string() + " has more than " +
                      std::to_string(bounds.max_lines) + " lines");
        }
        if (overlong) continue;
        if (!detail::is_valid_utf8(line)) {
          return fail("card seed line " + std::to_string(line_number) + " is not valid UTF-8");
        }
        if (util::is_blank(line)) continue;
        auto card = read_raw_card(line);
        if (!card) continue;
        bind_raw_card(insert, *card);
        insert.exec();
        insert.reset();
        ++written;
      }
    }
    transaction.commit();
    return written;
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

}  // namespace quor::cards
