#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "cards/card_image_url.h"
#include "records/rating.h"
#include "util/result.h"

// The local card cache: the SQLite file cards.sqlite with its one table `cards`, one row
// per Arena card id. Every function takes the one connection that the Engine owns and
// runs under the Engine lock; the connection has no mutex of its own.
//
// Writers run one transaction per call and roll it back on the first error, so a failed
// call leaves the table as it was. They return the number of rows they inserted or
// changed. Errors carry SQLite's message.
namespace quor::cards {

// One row of `cards`.
struct CachedCard {
  uint32_t arena_id = 0;
  std::string name;  // faces joined by " // "
  std::string mana_cost;  // empty while the card's metadata is missing
  float cmc = 0.0f;
  std::vector<std::string> colors;  // one entry per character of the stored colour text
  std::string type_line;
  std::string rarity;
  std::string set_code;  // empty while the card's set is unknown
  std::optional<std::string> image;
  std::optional<std::string> art_crop;

  bool operator==(const CachedCard&) const = default;
};

// A minimal row for a card known only by id, name and a few facts.
struct PlaceholderCard {
  uint32_t arena_id = 0;
  std::string name;
  std::string colors;
  std::string type_line;
  std::string rarity;
  std::optional<std::string> image;
};

// Image addresses of one card, applied by full name and set.
struct CardImageRecord {
  std::string name;
  std::string set;
  std::optional<std::string> image;
  std::optional<std::string> art_crop;
};

// Metadata of one card, applied by name to rows whose metadata is missing.
struct CardMetadataRecord {
  std::string name;
  std::string mana_cost;
  float cmc = 0.0f;
  std::string colors;
  std::string type_line;
  std::string rarity;
  std::string set;
};

using CardAttrsMap = std::unordered_map<uint32_t, CardAttrs>;

// The parts of a verified catalog snapshot that the cache reads.
struct CatalogMetadataInput {
  std::string_view metadata_text;  // JSON with "cards": {"<arena id>": {"mana_cost", "type_line", "image", "art_crop"}}
  std::string_view set_code;  // the catalog set's code, as the catalog writes it
  const RatingMap& ratings;
  const CardAttrsMap& attrs;
};

// Opens (creating when missing) the cache file read-write, creates the table and adds the
// art_crop column to a table made before it existed.
Result<SQLite::Database> ensure_card_cache_schema(const std::filesystem::path& path);

// The card cache of the application data folder, opened as above. A file there that is
// not a database or is damaged is moved aside with its journal
// (util::set_damaged_file_aside) and a new, empty cache is made in its place: what it
// held can be fetched or imported again, and the program still starts.
Result<SQLite::Database> open_card_cache_file(const std::filesystem::path& path);

Result<int64_t> count_cached_cards(SQLite::Database& db);

// None when no row has the id; an error when the row holds a value of the wrong kind.
Result<std::optional<CachedCard>> get_cached_card(SQLite::Database& db, uint32_t arena_id);

Result<bool> cached_card_exists(SQLite::Database& db, uint32_t arena_id);

// True when the card is not in `pass_over` and has no readable row, or a row without set
// code or type line.
bool lacks_card_identity(SQLite::Database& db, uint32_t arena_id, const std::unordered_set<uint32_t>& pass_over);

// Distinct names of rows whose mana cost is the empty text, in SQLite's order.
Result<std::vector<std::string>> names_without_mana_cost(SQLite::Database& db);


// Splits stored colour text into one-character entries ("WU" -> {"W", "U"}).
std::vector<std::string> split_color_text(std::string_view colors);

// Insert rows for ids not yet present; existing rows are left alone and not counted.
Result<int64_t> insert_placeholder_cards(SQLite::Database& db, std::span<const PlaceholderCard> cards);
Result<int64_t> insert_missing_cards(SQLite::Database& db, std::span<const Rating> ratings);

// Fills rows whose mana cost is still empty and whose name is the record's name exactly,
// or the record's front face compared without regard to ASCII case.
Result<int64_t> fill_missing_card_metadata(SQLite::Database& db, std::span<const CardMetadataRecord> records);

// Fills empty image columns of rows of the record's set (ASCII case ignored) named as the
// record or its front face. Records with a blank set are skipped.
Result<int64_t> fill_card_images(SQLite::Database& db, std::span<const CardImageRecord> records);

// Writes a catalog set's metadata: placeholders for its rated cards, then metadata by id
// for rows of that set (or of no set yet), then images. Three transactions.
Status apply_catalog_metadata(SQLite::Database& db, const CatalogMetadataInput& snapshot);

}  // namespace quor::cards
