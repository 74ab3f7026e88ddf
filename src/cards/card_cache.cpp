#include "cards/card_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "cards/card_text.h"
#include "cards/sqlite_columns.h"
#include "cards/statement_cache.h"
#include "cards/write_transaction.h"
#include "util/ascii_text.h"
#include "util/damaged_file.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS cards (\n"
    "  arena_id INTEGER PRIMARY KEY,\n"
    "  name TEXT NOT NULL,\n"
    "  mana_cost TEXT,\n"
    "  cmc REAL,\n"
    "  colors TEXT,\n"
    "  type_line TEXT,\n"
    "  rarity TEXT,\n"
    "  set_code TEXT,\n"
    "  image TEXT\n"
    ");";

// Kept between calls: the advisor looks cards up many times per pick.
constexpr const char* kSelectCard = QUOR_KEPT_STATEMENT_MARKER
    "SELECT arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image,art_crop\n"
    "  FROM cards WHERE arena_id = ?1";

constexpr const char* kInsertPlaceholder =
    "INSERT OR IGNORE INTO cards\n"
    "  (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code,image)\n"
    "  VALUES (?1,?2,'',0,?3,?4,?5,'',?6)";

// The front-face test compares the record name's prefix with the row's name directly
// (ASCII case ignored, as LIKE would), so "%" or "_" in a stored name match only
// themselves.
constexpr const char* kFillMissingMetadata =
    "UPDATE cards SET\n"
    "  mana_cost = ?2,\n"
    "  cmc = ?3,\n"
    "  colors = ?4,\n"
    "  type_line = ?5,\n"
    "  rarity = ?6,\n"
    "  set_code = ?7\n"
    "  WHERE mana_cost = ''\n"
    "  AND (name = ?1 OR lower(substr(?1, 1, length(name) + 4)) = lower(name || ' // '))";

constexpr const char* kFillImages =
    "UPDATE cards SET\n"
    "  image = COALESCE(NULLIF(image, ''), ?2),\n"
    "  art_crop = COALESCE(NULLIF(art_crop, ''), ?3)\n"
    "  WHERE lower(set_code) = lower(?4)\n"
    "  AND (name = ?1 OR (instr(?1, ' // ') > 0\n"
    "  AND name = substr(?1, 1, instr(?1, ' // ') - 1)))\n"
    "  AND (((image IS NULL OR image = '') AND ?2 IS NOT NULL)\n"
    "  OR ((art_crop IS NULL OR art_crop = '') AND ?3 IS NOT NULL))";

constexpr const char* kUpdateCardMetadataById =
    "UPDATE cards SET mana_cost=?2, cmc=?3, colors=?4,\n"
    "  type_line=?5, rarity=?6, set_code=?7\n"
    "  WHERE arena_id=?8 AND (name=?1 OR name=?9)\n"
    "  AND (set_code='' OR set_code=?7)";

constexpr std::string_view kFaceSeparator = " // ";

std::string_view front_face(std::string_view name) {
  size_t separator = name.find(kFaceSeparator);
  return separator == std::string_view::npos ? name : name.substr(0, separator);
}

void bind_rating_placeholder(SQLite::Statement& statement, const Rating& rating) {
  statement.bind(1, static_cast<int64_t>(rating.mtga_id));
  statement.bind(2, rating.name);
  statement.bind(3, rating.color);
  statement.bind(4, util::join_words(rating.types));
  statement.bind(5, rating.rarity);
  detail::bind_optional(statement, 6, keep_scryfall_image_url(rating.url));
}

// The file may have been written by something else: an address read back is checked again,
// and one off the card-image host reads as no image (an empty one stays empty).
std::optional<std::string> checked_stored_image(std::optional<std::string> url) {
  if (url && !url->empty() && !is_card_image_url(*url)) return std::nullopt;
  return url;
}

Result<CachedCard> read_cached_card(const detail::KeptStatement& row) {
  CachedCard card;
  auto id = detail::read_u32(row.column(0), "arena_id");
  if (!id) return fail(id.error());
  card.arena_id = *id;
  struct TextField {
    int index;
    const char* name;
    std::string* target;
  };
  std::string colors;
  const TextField texts[] = {
      {1, "name", &card.name},           {2, "mana_cost", &card.mana_cost}, {4, "colors", &colors},
      {5, "type_line", &card.type_line}, {6, "rarity", &card.rarity},       {7, "set_code", &card.set_code},
  };
  for (const TextField& field : texts) {
    auto text = detail::read_text(row.column(field.index), field.name);
    if (!text) return fail(text.error());
    *field.target = std::move(*text);
  }
  card.colors = split_color_text(colors);
  auto cmc = detail::read_float(row.column(3), "cmc");
  if (!cmc) return fail(cmc.error());
  card.cmc = *cmc;
  auto image = detail::read_optional_text(row.column(8), "image");
  if (!image) return fail(image.error());
  card.image = checked_stored_image(std::move(*image));
  auto art_crop = detail::read_optional_text(row.column(9), "art_crop");
  if (!art_crop) return fail(art_crop.error());
  card.art_crop = checked_stored_image(std::move(*art_crop));
  return card;
}

// One update by id of the catalog step, built from a rating and its metadata entry.
struct CatalogCardUpdate {
  const Rating* rating;
  std::string mana_cost;
  float mana_value;
  std::string type_line;
};

const nlohmann::json* string_member(const nlohmann::json& entry, const char* key) {
  auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? &*it : nullptr;
}

std::optional<std::string> optional_string_member(const nlohmann::json& entry, const char* key) {
  const nlohmann::json* value = string_member(entry, key);
  if (value == nullptr) return std::nullopt;
  return value->get<std::string>();
}

// The update for one rated card, or none when the catalog lacks its metadata, its mana
// value or its type line, or gives no mana cost for a card that is not a land.
std::optional<CatalogCardUpdate> catalog_update_for(const Rating& rating, const nlohmann::json& entry,
                                                    const CardAttrsMap& attrs) {
  const nlohmann::json* type_line = string_member(entry, "type_line");
  std::string mana_cost;
  if (const nlohmann::json* cost = string_member(entry, "mana_cost")) {
    mana_cost = cost->get<std::string>();
  } else if (type_line == nullptr || !front_face_has_type(type_line->get_ref<const std::string&>(), "Land")) {
    return std::nullopt;
  }
  auto attr = attrs.find(rating.mtga_id);
  if (attr == attrs.end() || type_line == nullptr) return std::nullopt;
  return CatalogCardUpdate{&rating, std::move(mana_cost), static_cast<float>(attr->second.mana_value),
                           type_line->get<std::string>()};
}

// Sets the cache aside with the files SQLite keeps beside it while it writes: a
// journal or write-ahead log left behind would be played into the new file.
Result<std::filesystem::path> set_cache_aside(const std::filesystem::path& path, std::string_view reason) {
  return util::set_damaged_file_aside(path, reason, {"-journal", "-wal", "-shm"});
}

// The cache and its journals are private like every file of the data folder. SQLite
// creates journals with the mode of the database file, so the file is made here,
// empty and 0600, before SQLite first opens it; files of an older run made 0644 are
// tightened. Best effort: SQLite reports what stops it.
void make_cache_files_private(const std::filesystem::path& path) {
  // An SQLite URI ("file:...?mode=memory") names no file of its own to make.
  if (path.native().starts_with("file:")) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd >= 0) ::close(fd);
  for (std::string_view suffix : std::initializer_list<std::string_view>{"", "-journal", "-wal", "-shm"}) {
    const std::string name = path.string() + std::string(suffix);
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
      (void)::chmod(name.c_str(), 0600);
    }
  }
}

// Why what stands at the cache's name cannot be the cache, without opening it (a pipe
// would block the opener): a folder, a link, a pipe or a device. Empty for a regular
// file or nothing at all.
std::string not_a_cache_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISLNK(info.st_mode)) return "is a symbolic link";
  return "not a regular file";
}

// Opens the cache and brings its table up to date; throws what SQLite reports.
SQLite::Database open_with_schema(const std::filesystem::path& path) {
  make_cache_files_private(path);
  SQLite::Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 5000);
  db.exec(kCreateTable);
  // A table made before art_crop existed gains it; this probe is the whole migration.
  bool has_art_crop = true;
  try {
    SQLite::Statement probe(db, "SELECT art_crop FROM cards LIMIT 0");
  } catch (const SQLite::Exception&) {
    has_art_crop = false;
  }
  if (!has_art_crop) db.exec("ALTER TABLE cards ADD COLUMN art_crop TEXT;");
  return db;
}

bool is_damaged_database(const SQLite::Exception& e) {
  const int primary = e.getErrorCode() & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace

Result<SQLite::Database> ensure_card_cache_schema(const std::filesystem::path& path) {
  try {
    return open_with_schema(path);
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

namespace {

// The files SQLite keeps beside the cache while it writes.
constexpr std::array<std::string_view, 3> kCacheSideSuffixes = {"-journal", "-wal", "-shm"};

// A side file that is not a regular file (a pipe would block SQLite's open for good, a
// folder or a link fails every start) goes aside alone: the cache itself is sound.
Status set_odd_side_files_aside(const std::filesystem::path& path) {
  if (path.native().starts_with("file:")) return {};
  for (std::string_view suffix : kCacheSideSuffixes) {
    const std::filesystem::path side = path.string() + std::string(suffix);
    if (std::string reason = not_a_cache_file(side); !reason.empty()) {
      auto aside = util::set_damaged_file_aside(side, reason);
      if (!aside) return fail(side.string() + " " + reason + "; " + aside.error());
    }
  }
  return {};
}

}  // namespace

Result<SQLite::Database> open_card_cache_file(const std::filesystem::path& path) {
  if (Status sides = set_odd_side_files_aside(path); !sides) return fail(sides.error());
  // A folder, a pipe or a link at the name is set aside like a damaged file: SQLite
  // would fail on it at every start ("disk I/O error"), or block on a pipe.
  if (std::string reason = not_a_cache_file(path); !reason.empty()) {
    auto aside = set_cache_aside(path, reason);
    if (!aside) return fail(path.string() + " " + reason + "; " + aside.error());
    return ensure_card_cache_schema(path);
  }
  try {
    SQLite::Database db = open_with_schema(path);
    // Reading the table finds damage that opening does not.
    SQLite::Statement count(db, "SELECT COUNT(*) FROM cards");
    count.executeStep();
    count.reset();
    return db;
  } catch (const SQLite::Exception& e) {
    if (!is_damaged_database(e)) return fail(e.what());
    // A journal or write-ahead log SQLite has not already played or dropped goes along.
    auto aside = set_cache_aside(path, e.what());
    if (!aside) return fail(std::string(e.what()) + "; " + aside.error());
  }
  return ensure_card_cache_schema(path);
}

Result<int64_t> count_cached_cards(SQLite::Database& db) {
  try {
    SQLite::Statement query(db, "SELECT COUNT(*) FROM cards");
    query.executeStep();
    return query.getColumn(0).getInt64();
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

Result<std::optional<CachedCard>> get_cached_card(SQLite::Database& db, uint32_t arena_id) {
  try {
    detail::KeptStatement query(db, kSelectCard);
    query.bind(1, static_cast<int64_t>(arena_id));
    if (!query.step()) return std::nullopt;
    auto card = read_cached_card(query);
    if (!card) return fail(card.error());
    return std::optional<CachedCard>(std::move(*card));
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

Result<bool> cached_card_exists(SQLite::Database& db, uint32_t arena_id) {
  try {
    detail::KeptStatement query(db, QUOR_KEPT_STATEMENT_MARKER "SELECT 1 FROM cards WHERE arena_id = ?1");
    query.bind(1, static_cast<int64_t>(arena_id));
    return query.step();
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

bool lacks_card_identity(SQLite::Database& db, uint32_t arena_id, const std::unordered_set<uint32_t>& pass_over) {
  if (pass_over.contains(arena_id)) return false;
  auto card = get_cached_card(db, arena_id);
  if (!card || !*card) return true;
  return (*card)->set_code.empty() || (*card)->type_line.empty();
}

Result<std::vector<std::string>> names_without_mana_cost(SQLite::Database& db) {
  try {
    SQLite::Statement query(db, "SELECT DISTINCT name FROM cards WHERE mana_cost = ''");
    std::vector<std::string> names;
    while (query.executeStep()) {
      auto name = detail::read_text(query.getColumn(0), "name");
      if (!name) return fail(name.error());
      names.push_back(std::move(*name));
    }
    return names;
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

std::vector<std::string> split_color_text(std::string_view colors) {
  std::vector<std::string> entries;
  entries.reserve(colors.size());
  for (char letter : colors) entries.emplace_back(1, letter);
  return entries;
}

Result<int64_t> insert_placeholder_cards(SQLite::Database& db, std::span<const PlaceholderCard> cards) {
  return detail::write_each(db, kInsertPlaceholder, cards, [](SQLite::Statement& statement, const PlaceholderCard& card) {
    statement.bind(1, static_cast<int64_t>(card.arena_id));
    statement.bind(2, card.name);
    statement.bind(3, card.colors);
    statement.bind(4, card.type_line);
    statement.bind(5, card.rarity);
    detail::bind_optional(statement, 6, keep_scryfall_image_url(card.image));
    return true;
  });
}

Result<int64_t> insert_missing_cards(SQLite::Database& db, std::span<const Rating> ratings) {
  return detail::write_each(db, kInsertPlaceholder, ratings, [](SQLite::Statement& statement, const Rating& rating) {
    bind_rating_placeholder(statement, rating);
    return true;
  });
}

Result<int64_t> fill_missing_card_metadata(SQLite::Database& db, std::span<const CardMetadataRecord> records) {
  return detail::write_each(db, kFillMissingMetadata, records,
                            [](SQLite::Statement& statement, const CardMetadataRecord& record) {
                              statement.bind(1, record.name);
                              statement.bind(2, record.mana_cost);
                              statement.bind(3, static_cast<double>(record.cmc));
                              statement.bind(4, record.colors);
                              statement.bind(5, record.type_line);
                              statement.bind(6, record.rarity);
                              statement.bind(7, record.set);
                              return true;
                            });
}

Result<int64_t> fill_card_images(SQLite::Database& db, std::span<const CardImageRecord> records) {
  return detail::write_each(db, kFillImages, records, [](SQLite::Statement& statement, const CardImageRecord& record) {
    if (util::is_blank(record.set)) return false;
    statement.bind(1, record.name);
    detail::bind_optional(statement, 2, keep_scryfall_image_url(record.image));
    detail::bind_optional(statement, 3, keep_scryfall_image_url(record.art_crop));
    statement.bind(4, record.set);
    return true;
  });
}

Status apply_catalog_metadata(SQLite::Database& db, const CatalogMetadataInput& snapshot) {
  nlohmann::json payload;
  try {
    payload = nlohmann::json::parse(snapshot.metadata_text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  const nlohmann::json* cards = nullptr;
  if (payload.is_object()) {
    auto it = payload.find("cards");
    if (it != payload.end() && it->is_object()) cards = &*it;
  }
  if (cards == nullptr) return fail("validated metadata has no cards");

  // Ratings in id order, so repeated runs apply them alike.
  std::vector<const Rating*> ratings;
  ratings.reserve(snapshot.ratings.size());
  for (const auto& [id, rating] : snapshot.ratings) ratings.push_back(&rating);
  std::sort(ratings.begin(), ratings.end(), [](const Rating* a, const Rating* b) { return a->mtga_id < b->mtga_id; });

  auto placed = detail::write_each(db, kInsertPlaceholder, std::span<const Rating* const>(ratings),
                                   [](SQLite::Statement& statement, const Rating* rating) {
                                     bind_rating_placeholder(statement, *rating);
                                     return true;
                                   });
  if (!placed) return fail(placed.error());

  std::vector<CatalogCardUpdate> updates;
  std::vector<CardImageRecord> images;
  for (const Rating* rating : ratings) {
    auto entry = cards->find(std::to_string(rating->mtga_id));
    if (entry == cards->end()) continue;
    const nlohmann::json& fields = *entry;
    if (!fields.is_object()) continue;
    if (auto update = catalog_update_for(*rating, fields, snapshot.attrs)) updates.push_back(std::move(*update));
    images.push_back({rating->name, std::string(snapshot.set_code), optional_string_member(fields, "image"),
                      optional_string_member(fields, "art_crop")});
  }

  const std::string set_code(snapshot.set_code);
  auto updated = detail::write_each(db, kUpdateCardMetadataById, std::span<const CatalogCardUpdate>(updates),
                                    [&set_code](SQLite::Statement& statement, const CatalogCardUpdate& update) {
                                      const Rating& rating = *update.rating;
                                      statement.bind(1, rating.name);
                                      statement.bind(2, update.mana_cost);
                                      statement.bind(3, static_cast<double>(update.mana_value));
                                      statement.bind(4, rating.color);
                                      statement.bind(5, update.type_line);
                                      statement.bind(6, rating.rarity);
                                      statement.bind(7, set_code);
                                      statement.bind(8, static_cast<int64_t>(rating.mtga_id));
                                      statement.bind(9, std::string(front_face(rating.name)));
                                      return true;
                                    });
  if (!updated) return fail(updated.error());

  auto filled = fill_card_images(db, images);
  if (!filled) return fail(filled.error());
  return {};
}

}  // namespace quor::cards
