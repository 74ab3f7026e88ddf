#include "cards/arena_card_db.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include "cards/arena_card_encoding.h"
#include "cards/sqlite_columns.h"
#include "cards/write_transaction.h"

namespace quor::cards {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSelectArenaCard =
    "SELECT c.GrpId, c.OldSchoolManaText, c.Colors, c.Rarity, c.ExpansionCode,\n"
    "  title0.Loc, title1.Loc, type0.Loc, type1.Loc, subtype0.Loc, subtype1.Loc\n"
    "  FROM Cards c\n"
    "  LEFT JOIN Localizations_enUS title0\n"
    "  ON title0.LocId = c.TitleId AND title0.Formatted = 0\n"
    "  LEFT JOIN Localizations_enUS title1\n"
    "  ON title1.LocId = c.TitleId AND title1.Formatted = 1\n"
    "  LEFT JOIN Localizations_enUS type0\n"
    "  ON type0.LocId = c.TypeTextId AND type0.Formatted = 0\n"
    "  LEFT JOIN Localizations_enUS type1\n"
    "  ON type1.LocId = c.TypeTextId AND type1.Formatted = 1\n"
    "  LEFT JOIN Localizations_enUS subtype0\n"
    "  ON subtype0.LocId = c.SubtypeTextId AND subtype0.Formatted = 0\n"
    "  LEFT JOIN Localizations_enUS subtype1\n"
    "  ON subtype1.LocId = c.SubtypeTextId AND subtype1.Formatted = 1\n"
    "  WHERE c.GrpId = ?1";

constexpr const char* kUpsertArenaCard =
    "INSERT INTO cards\n"
    "  (arena_id,name,mana_cost,cmc,colors,type_line,rarity,set_code)\n"
    "  VALUES (?1,?2,?3,?4,?5,?6,?7,?8)\n"
    "  ON CONFLICT(arena_id) DO UPDATE SET\n"
    "  name = excluded.name,\n"
    "  mana_cost = excluded.mana_cost,\n"
    "  cmc = excluded.cmc,\n"
    "  colors = excluded.colors,\n"
    "  type_line = excluded.type_line,\n"
    "  rarity = excluded.rarity,\n"
    "  set_code = excluded.set_code";

// Result columns of kSelectArenaCard.
enum Column { kGrpId, kManaText, kColors, kRarity, kExpansion, kTitle0, kTitle1, kType0, kType1, kSubtype0, kSubtype1 };

// A localisation text: the Formatted = 0 variant, else the Formatted = 1 one; NULL and
// empty text count as missing.
Result<std::optional<std::string>> pick_localization(SQLite::Statement& row, int plain, int formatted,
                                                      const char* name) {
  for (int column : {plain, formatted}) {
    auto text = detail::read_optional_text(row.getColumn(column), name);
    if (!text) return fail(text.error());
    if (*text && !(*text)->empty()) return text;
  }
  return std::optional<std::string>();
}

// Reads and converts one result row. Checks run in a fixed order so the first failure is
// always the same one: the stored values, then name, type, mana, colours, rarity.
Result<ArenaCardRow> convert_row(SQLite::Statement& row) {
  auto id = detail::read_u32(row.getColumn(kGrpId), "Cards.GrpId");
  if (!id) return fail(id.error());
  auto mana_text = detail::read_text(row.getColumn(kManaText), "Cards.OldSchoolManaText");
  if (!mana_text) return fail(mana_text.error());
  auto color_codes = detail::read_text(row.getColumn(kColors), "Cards.Colors");
  if (!color_codes) return fail(color_codes.error());
  auto rarity_code = detail::read_i64(row.getColumn(kRarity), "Cards.Rarity");
  if (!rarity_code) return fail(rarity_code.error());
  auto set_code = detail::read_text(row.getColumn(kExpansion), "Cards.ExpansionCode");
  if (!set_code) return fail(set_code.error());
  auto title = pick_localization(row, kTitle0, kTitle1, "title");
  if (!title) return fail(title.error());
  auto type = pick_localization(row, kType0, kType1, "type");
  if (!type) return fail(type.error());
  auto subtype = pick_localization(row, kSubtype0, kSubtype1, "subtype");
  if (!subtype) return fail(subtype.error());

  if (!*title) return fail("Arena card is missing title localization");
  if (!*type) return fail("Arena card is missing type localization");
  auto mana = decode_arena_mana_text(*mana_text);
  if (!mana) return fail(mana.error());
  auto colors = decode_arena_colors(*color_codes);
  if (!colors) return fail(colors.error());
  auto rarity = decode_arena_rarity(*rarity_code);
  if (!rarity) return fail(rarity.error());

  return ArenaCardRow{*id,
                      std::move(**title),
                      std::move(mana->text),
                      mana->mana_value,
                      std::move(*colors),
                      arena_type_line(**type, *subtype),
                      std::move(*rarity),
                      std::move(*set_code)};
}

// Reads the ids (sorted, distinct) from the game database, which is closed on return.
Result<std::vector<ArenaCardRow>> read_arena_cards(const std::filesystem::path& game_db,
                                                   const std::vector<uint32_t>& ids) {
  try {
    SQLite::Database game(game_db, SQLITE_OPEN_READONLY, kBusyTimeoutMs);
    SQLite::Statement query(game, kSelectArenaCard);
    // One read transaction for all ids: every card comes from the same state of the file,
    // and the file lock is taken once instead of once per card.
    SQLite::Transaction snapshot(game, SQLite::TransactionBehavior::DEFERRED);
    std::vector<ArenaCardRow> rows;
    rows.reserve(ids.size());
    for (uint32_t id : ids) {
      query.reset();
      query.bind(1, static_cast<int64_t>(id));
      if (!query.executeStep()) continue;
      auto row = convert_row(query);
      if (!row) return fail(row.error());
      rows.push_back(std::move(*row));
    }
    return rows;
  } catch (const SQLite::Exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<int64_t> import_arena_cards(SQLite::Database& cache, const std::filesystem::path& game_db,
                                   std::span<const uint32_t> ids) {
  if (ids.empty()) return 0;
  std::vector<uint32_t> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  auto rows = read_arena_cards(game_db, sorted);
  if (!rows) return fail(rows.error());

  auto written = detail::write_each(cache, kUpsertArenaCard, std::span<const ArenaCardRow>(*rows),
                                    [](SQLite::Statement& statement, const ArenaCardRow& row) {
                                      statement.bind(1, static_cast<int64_t>(row.arena_id));
                                      statement.bind(2, row.name);
                                      statement.bind(3, row.mana_cost);
                                      statement.bind(4, static_cast<double>(row.cmc));
                                      statement.bind(5, row.colors);
                                      statement.bind(6, row.type_line);
                                      statement.bind(7, row.rarity);
                                      statement.bind(8, row.set_code);
                                      return true;
                                    });
  if (!written) return fail(written.error());
  return static_cast<int64_t>(rows->size());
}

}  // namespace quor::cards
