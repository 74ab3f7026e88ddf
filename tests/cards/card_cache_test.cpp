/*
 * Exercises the SQLite card cache, from opening and repairing the file to the bulk writers that
 * fill its rows. A typical test opens a cache in a fresh TempDir, plants rows with raw SQL, calls
 * one cache function and compares rows through the dump helpers. Many of the raw inserts name no
 * columns, so they depend on the column order in kAllColumns. The tests of open_card_cache_file
 * also read its stderr line, which says where a damaged file went. The later tests take rows from
 * bare placeholders through metadata to images, and check what stays behind when a writer fails.
 */
#include "cards/card_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "cards/cache_test_support.h"
#include "support/planted_files.h"
#include "support/temp_dir.h"

namespace quor::cards {
namespace {

using quor::testing::TempDir;
using testing::dump_card;
using testing::dump_cards;
using testing::open_cache;

// Held as a std::string so that the tests can join paths to it with + and cut it with substr.
const std::string kBase(kScryfallImageBase);

// Sets only the fields that the placeholder rows are made from; the other fields of Rating keep
// their defaults.
Rating rating(uint32_t id, std::string name, std::string color = "", std::string rarity = "", std::string url = "",
              std::vector<std::string> types = {}) {
  Rating value;
  value.mtga_id = id;
  value.name = std::move(name);
  value.color = std::move(color);
  value.rarity = std::move(rarity);
  value.url = std::move(url);
  value.types = std::move(types);
  return value;
}

PlaceholderCard placeholder(uint32_t id, std::string name) {
  PlaceholderCard card;
  card.arena_id = id;
  card.name = std::move(name);
  return card;
}

// Ordering by cid gives the columns in table order, so a comparison with kAllColumns checks their
// positions as well as their names.
std::vector<std::string> column_names(SQLite::Database& db) {
  SQLite::Statement query(db, "SELECT name FROM pragma_table_info('cards') ORDER BY cid");
  std::vector<std::string> names;
  while (query.executeStep()) names.push_back(query.getColumn(0).getString());
  return names;
}

// art_crop stands last because SQLite appends an added column at the end. The same list therefore
// fits a newly created table and an older one that has gained the column.
const std::vector<std::string> kAllColumns = {"arena_id", "name",   "mana_cost", "cmc",   "colors",
                                              "type_line", "rarity", "set_code",  "image", "art_crop"};

TEST(CardCacheSchema, NewFileGetsTheTableWithAllTenColumns) {
  TempDir dir;
  auto db = open_cache(dir);
  EXPECT_EQ(column_names(db), kAllColumns);
  EXPECT_EQ(count_cached_cards(db), 0);
}

// Starts from a table with nine columns. Rows written before the upgrade must come through
// unchanged, with NULL in the new column, as SQLite gives for a column added without a default.
TEST(CardCacheSchema, TableWithoutArtCropGainsItAndKeepsItsRows) {
  TempDir dir;
  {
    // The inner block closes this connection before the cache function opens the same file.
    SQLite::Database legacy(dir / "cards.sqlite", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    legacy.exec(
        "CREATE TABLE cards (arena_id INTEGER PRIMARY KEY, name TEXT NOT NULL, mana_cost TEXT, cmc REAL,"
        " colors TEXT, type_line TEXT, rarity TEXT, set_code TEXT, image TEXT);"
        "INSERT INTO cards VALUES (87131, 'Abuelo''s Awakening', '{X}{3}{W}', 4, 'W', 'Sorcery', 'rare', 'LCI',"
        " 'https://cards.scryfall.io/a.jpg');"
        "INSERT INTO cards VALUES (87132, 'Acrobatic Leap', '{W}', 1, 'W', 'Instant', 'common', 'LCI', NULL);");
  }
  auto db = open_cache(dir);
  EXPECT_EQ(column_names(db), kAllColumns);
  EXPECT_EQ(dump_cards(db), (std::vector<std::string>{
                                "87131|'Abuelo''s Awakening'|'{X}{3}{W}'|4.0|'W'|'Sorcery'|'rare'|'LCI'|"
                                "'https://cards.scryfall.io/a.jpg'|NULL",
                                "87132|'Acrobatic Leap'|'{W}'|1.0|'W'|'Instant'|'common'|'LCI'|NULL|NULL"}));
}

// The second opening finds art_crop already there. Adding it again would fail with a duplicate
// column error, so the schema step has to look at the table first.
TEST(CardCacheSchema, ReopeningACurrentTableChangesNothing) {
  TempDir dir;
  {
    auto db = open_cache(dir);
    db.exec("INSERT INTO cards VALUES (1, 'A', '{1}', 1, 'U', 'Artifact', 'common', 'LCI', NULL, 'https://x')");
  }
  auto db = open_cache(dir);
  EXPECT_EQ(column_names(db), kAllColumns);
  EXPECT_EQ(dump_cards(db), std::vector<std::string>{"1|'A'|'{1}'|1.0|'U'|'Artifact'|'common'|'LCI'|NULL|'https://x'"});
}

// ensure_card_cache_schema reports a bad file as an error and leaves the matter to its caller.
// Setting the file aside is the work of open_card_cache_file, tested below.
TEST(CardCacheSchema, OpeningFailuresAreErrors) {
  TempDir dir;
  // 4096 bytes of x do not begin with SQLite's file header, so the file cannot be read as a
  // database.
  auto not_sqlite = dir.write("not-a-db.sqlite", std::string(4096, 'x'));
  // A view named cards: the table creation passes over it and the column cannot be added.
  auto view = dir / "view.sqlite";
  SQLite::Database(view, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE VIEW cards AS SELECT 1 AS name");
  for (const auto& path : {dir / "missing-folder" / "cards.sqlite", not_sqlite, view}) {
    auto db = ensure_card_cache_schema(path);
    ASSERT_FALSE(db) << path;
    EXPECT_FALSE(db.error().empty());
  }
}

// The stream is a temporary, destroyed at the end of the statement. The bytes are therefore
// written out and the file closed before the function returns and SQLite opens it.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The data folder's cache: a file that is not a database, or one whose pages are
// damaged, would stop the program at every start; it goes aside and an empty cache
// takes its place. Any other failure is still an error and moves nothing.
TEST(OpenCardCacheFile, SetsADamagedFileAsideAndStartsAfresh) {
  // make builds the file at the given path, and set_aside tells whether opening it should move it
  // away and start with an empty cache.
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    bool set_aside;
  };
  // 2000 rows with long names need far more than one page, so the file has whole pages to damage.
  // The connection closes on return, which leaves the finished file on disk for the caller to
  // read.
  auto with_rows = [](const std::filesystem::path& path) {
    SQLite::Database db = open_card_cache_file(path).value();
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO cards (arena_id, name) SELECT i, printf('Card %d with a long enough name', i) FROM n");
  };
  const Case cases[] = {
      {"text", [](const auto& path) { write_bytes(path, std::string(4096, 'x')); }, true},
      {"empty-looking header", [](const auto& path) { write_bytes(path, std::string("SQLite format 3") + std::string(200, '\0')); }, true},
      {"damaged pages",
       [&](const auto& path) {
         // Starts from a good cache and overwrites only the second 4096 bytes. The file header at
         // the start stays whole, so the damage has to be found by reading further than the
         // header.
         with_rows(path);
         std::string bytes = TempDir::read(path);
         std::fill(bytes.begin() + 4096, bytes.begin() + 8192, '\xff');  // the table's root page
         write_bytes(path, bytes);
       },
       true},
      {"sound", with_rows, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "cards.sqlite";
    c.make(path);
    // Read before the opening, because afterwards this path holds either the new empty cache or
    // the same file in use.
    const std::string before = TempDir::read(path);
    ::testing::internal::CaptureStderr();
    auto db = open_card_cache_file(path);
    // The leading :: in these calls is needed: plain testing would find quor::cards::testing, the
    // helpers' namespace, and not GoogleTest's.
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db) << db.error();
    // Checks both directions at once: a damaged file must be announced, and the sound one must not
    // be.
    EXPECT_EQ(said.starts_with("[data] " + path.string() + " is damaged ("), c.set_aside) << said;
    EXPECT_EQ(count_cached_cards(*db), c.set_aside ? 0 : 2000);
    if (!c.set_aside) continue;
    // Takes the last word of the message, which is the new file name, without the final newline.
    // With the last space at 10 and 20 characters in all, it takes 20 - 10 - 2 = 8 characters from
    // position 11, that is 11 to 18. A name with a space in it would be cut short.
    const std::string aside = said.substr(said.rfind(' ') + 1, said.size() - said.rfind(' ') - 2);
    // The file that was moved must hold the same bytes as before, so its content can still be
    // recovered by hand.
    EXPECT_EQ(TempDir::read(aside), before);
  }

  // A missing parent folder is not damage. The call returns an error, prints nothing and creates
  // neither a file nor the folder.
  TempDir dir;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(open_card_cache_file(dir / "missing-folder" / "cards.sqlite"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(quor::testing::names_in(dir.path()).empty());
}

// Gives the permission bits without the file type, or 0 when there is nothing at the path. lstat
// looks at a link itself, so a link to a private file cannot pass for a private file.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// What is not a regular file at the cache's name (a pipe, a folder, a link, however it
// got there) stopped every start with "disk I/O error"; it goes aside like a damaged
// file, with one line, and is never opened (a pipe would block) nor followed.
TEST(OpenCardCacheFile, SetsAsideWhatIsNotARegularFile) {
  using quor::testing::Planted;
  for (const auto& c : quor::testing::planted_cases()) {
    if (c.kind == Planted::oversize) continue;  // a regular file: SQLite judges it
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The cache gets a folder of its own, so that counting the names in it does not pick up the
    // outside target, which lies next to that folder.
    const auto path = dir / "data" / "cards.sqlite";
    std::filesystem::create_directories(path.parent_path());
    quor::testing::plant(path, c.kind, dir / "outside");
    ::testing::internal::CaptureStderr();
    auto db = open_card_cache_file(path);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db) << db.error();
    // Whatever stood at the name, the cache that replaces it starts empty.
    EXPECT_EQ(count_cached_cards(*db), 0);
    EXPECT_TRUE(said.starts_with("[data] " + path.string() + " is damaged (")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    struct stat info {};
    // lstat again, so that a link left in place would show up as a link and fail the S_ISREG
    // check, even if it led to a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(mode_of(path), 0600u);
    const auto names = quor::testing::names_in(path.parent_path());
    // Exactly one set-aside entry shows that the thing was renamed and kept, and that it was moved
    // once only.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& name) { return name.starts_with("cards.sqlite.unreadable-"); }),
              1);
    // Moving a link must act on the link and not on what it points to.
    EXPECT_TRUE(quor::testing::outside_untouched(dir / "outside"));
  }
}

// What is not a regular file at the name of one of the cache's side files (a pipe
// blocked start-up in open() for good; a folder or a link failed every start) goes aside
// alone: the sound cache beside it keeps its rows.
TEST(OpenCardCacheFile, SetsAsideASideFileThatIsNotARegularFile) {
  using quor::testing::Planted;
  // These are the suffixes SQLite adds to the database's name for its rollback journal, its
  // write-ahead log and the log's shared memory file.
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    for (const auto& c : quor::testing::planted_cases()) {
      if (c.kind == Planted::oversize) continue;  // a regular file: SQLite judges it
      SCOPED_TRACE(std::string(suffix) + " " + c.name);
      TempDir dir;
      const auto path = dir / "data" / "cards.sqlite";
      std::filesystem::create_directories(path.parent_path());
      {
        // The cache is made and closed before anything is planted, so SQLite's own side files are
        // not in use when the name is taken over.
        SQLite::Database db = open_card_cache_file(path).value();
        db.exec("INSERT INTO cards (arena_id, name) VALUES (1, 'A')");
      }
      const auto side = std::filesystem::path(path.string() + std::string(suffix));
      quor::testing::plant(side, c.kind, dir / "outside");
      ::testing::internal::CaptureStderr();
      auto db = open_card_cache_file(path);
      const std::string said = ::testing::internal::GetCapturedStderr();
      ASSERT_TRUE(db) << db.error();
      // The row written earlier is still there, so the cache was opened as it stood and not
      // replaced by an empty one.
      EXPECT_EQ(count_cached_cards(*db), 1);
      // Reading alone might not touch the side file's name. A write needs the journal, so this
      // shows that the name is free for SQLite to use again.
      db->exec("INSERT INTO cards (arena_id, name) VALUES (2, 'B')");
      EXPECT_EQ(count_cached_cards(*db), 2);
      // The message has to name the side file and not the cache, since only the side file was
      // moved.
      EXPECT_TRUE(said.starts_with("[data] " + side.string() + " is damaged (")) << said;
      const auto names = quor::testing::names_in(path.parent_path());
      EXPECT_EQ(std::count_if(names.begin(), names.end(),
                              [&](const std::string& name) {
                                return name.starts_with("cards.sqlite" + std::string(suffix) + ".unreadable-");
                              }),
                1);
      // The cache keeps its own name; the prefix test above would not notice if it had been moved
      // too.
      EXPECT_EQ(std::count(names.begin(), names.end(), "cards.sqlite"), 1);
      EXPECT_TRUE(quor::testing::outside_untouched(dir / "outside"));
    }
  }
}

// The cache and its journals are private whatever the umask: SQLite gives a journal
// the mode of its database.
TEST(OpenCardCacheFile, TheCacheAndItsJournalsArePrivate) {
  // Under mask 022 a file created in the usual way with mode 0666 would end up as 0644, so mode
  // 0600 has to come from the cache code itself. The mask belongs to the whole process, which is
  // why the old value is kept and put back on the last line.
  const mode_t old_mask = ::umask(022);
  TempDir dir;
  const auto path = dir / "cards.sqlite";
  {
    SQLite::Database db = open_card_cache_file(path).value();
    EXPECT_EQ(mode_of(path), 0600u);
    // A journal exists while a write transaction holds changes.
    db.exec("BEGIN; INSERT INTO cards (arena_id, name) VALUES (1, 'A');");
    ASSERT_TRUE(std::filesystem::exists(dir / "cards.sqlite-journal"));
    EXPECT_EQ(mode_of(dir / "cards.sqlite-journal"), 0600u);
    // SQLite cannot switch to WAL mode inside a transaction, so the open one is committed first.
    db.exec("COMMIT;");
    db.exec("PRAGMA journal_mode=WAL; INSERT INTO cards (arena_id, name) VALUES (2, 'B');");
    // The -wal and -shm files are checked while the connection is open, because SQLite normally
    // removes them when the last connection closes.
    ASSERT_TRUE(std::filesystem::exists(dir / "cards.sqlite-wal"));
    EXPECT_EQ(mode_of(dir / "cards.sqlite-wal"), 0600u);
    EXPECT_EQ(mode_of(dir / "cards.sqlite-shm"), 0600u);
  }
  // A cache an older run made readable by all is tightened when opened.
  ::chmod(path.c_str(), 0644);
  // The returned database is a temporary and closes at once; the tighter mode must remain on the
  // file after that.
  EXPECT_TRUE(open_card_cache_file(path));
  EXPECT_EQ(mode_of(path), 0600u);
  ::umask(old_mask);
}

// 4294967295 is the largest 32-bit unsigned id and would turn negative if it were read as a signed
// 32-bit integer. The colors text RG comes back as two separate letters, and an empty art_crop
// stays an empty text, distinct from NULL.
TEST(GetCachedCard, MapsEveryColumn) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (4294967295, 'Bonecrusher Giant // Stomp', '{2}{R}', 3.0, 'RG', 'Creature — Giant',"
      " 'rare', 'ELD', 'https://cards.scryfall.io/b.jpg', '');"
      "INSERT INTO cards VALUES (2, 'Island', '', 0, '', 'Basic Land — Island', 'common', 'LCI', NULL, NULL);");
  auto giant = get_cached_card(db, 4294967295u);
  // The result has two layers: the outer one tells whether the read worked, the inner one whether
  // there is a row. Both must be checked before **giant may be used.
  ASSERT_TRUE(giant && *giant) << (giant ? "no row" : giant.error());
  EXPECT_EQ(**giant, (CachedCard{4294967295u, "Bonecrusher Giant // Stomp", "{2}{R}", 3.0f, {"R", "G"},
                                 "Creature — Giant", "rare", "ELD", "https://cards.scryfall.io/b.jpg", ""}));
  auto island = get_cached_card(db, 2);
  ASSERT_TRUE(island && *island);
  EXPECT_EQ((*island)->cmc, 0.0f);  // stored as the integer 0
  EXPECT_TRUE((*island)->colors.empty());
  EXPECT_EQ((*island)->image, std::nullopt);
  auto absent = get_cached_card(db, 3);
  // An id without a row is a successful read with nothing in it, not an error.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
}

TEST(GetCachedCard, UnreadableRowIsAnError) {
  // Each entry spoils one column of a good row. NULL is an error in colors and cmc, though it is
  // allowed in image and art_crop. The word three stays text in the REAL column because SQLite
  // cannot convert it to a number.
  const char* damages[] = {
      "colors = NULL",
      "cmc = NULL",
      "cmc = 'three'",
      "name = x'53686f636b'",  // a blob
      "rarity = x'636f6d6d6f6e'",  // text columns keep only text, NULL or blobs
      "image = x'35'",
      "art_crop = CAST(x'ff' AS TEXT)",
      "type_line = CAST(x'c328' AS TEXT)",  // not UTF-8
  };
  for (const char* damage : damages) {
    TempDir dir;
    auto db = open_cache(dir);
    db.exec("INSERT INTO cards VALUES (7, 'Shock', '{R}', 1, 'R', 'Instant', 'common', 'LCI', NULL, NULL)");
    // No WHERE clause is needed, as the table holds only row 7.
    db.exec(std::string("UPDATE cards SET ") + damage);
    auto card = get_cached_card(db, 7);
    EXPECT_FALSE(card) << damage;
    // Callers treat the unreadable row as a card without identity, but it still exists.
    EXPECT_TRUE(lacks_card_identity(db, 7, {})) << damage;
    EXPECT_EQ(cached_card_exists(db, 7), true) << damage;
  }
}

TEST(GetCachedCard, StoredImageAddressesOffTheImageHostReadAsNoImage) {
  struct Case {
    std::string stored;
    std::optional<std::string> read;
  };
  // Addresses are checked when they are read, so a row written by other means cannot bring in a
  // foreign one. The last case begins with the right base and is refused for the space and quotes
  // after it.
  const Case cases[] = {
      {kBase + "normal/front/a.jpg", kBase + "normal/front/a.jpg"},
      {"", ""},  // empty stays empty
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"https://tracker.example.com/pixel.gif", std::nullopt},
      {"http://cards.scryfall.io/a.jpg", std::nullopt},
      {"assets/quor-mark.svg", std::nullopt},
      {kBase + "a.jpg\" onerror=\"alert(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto db = open_cache(dir);
    // ?1 stands in both the image and the art_crop position, so the single bind below fills the
    // two columns alike.
    SQLite::Statement insert(db, "INSERT INTO cards VALUES (7, 'Shock', '{R}', 1, 'R', 'Instant', 'common', 'LCI', ?1, ?1)");
    insert.bind(1, c.stored);
    insert.exec();
    auto card = get_cached_card(db, 7);
    // A refused address costs the card only its picture: the row itself still reads without error.
    ASSERT_TRUE(card && *card) << c.stored;
    EXPECT_EQ((*card)->image, c.read) << c.stored;
    EXPECT_EQ((*card)->art_crop, c.read) << c.stored;
  }
}

TEST(CardCacheQueries, CountsTestsAndListsNamesWithoutManaCost) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (1, 'Shock', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (2, 'Shock', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (3, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL);"
      "INSERT INTO cards VALUES (4, 'Null Cost', NULL, 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (5, 'Forest', '', 0, 'G', 'Basic Land — Forest', 'common', 'LCI', NULL, NULL);");
  EXPECT_EQ(count_cached_cards(db), 5);
  EXPECT_EQ(cached_card_exists(db, 3), true);
  EXPECT_EQ(cached_card_exists(db, 9), false);
  // Shock has two rows but is listed once, and Null Cost is left out, because only an empty text
  // counts as no mana cost here and NULL does not.
  auto names = names_without_mana_cost(db);
  ASSERT_TRUE(names) << names.error();
  // Sorted here so that the comparison does not depend on the order in which the names come back.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Forest", "Shock"}));

  // A name stored as a blob makes the whole list an error; it is not skipped.
  db.exec("UPDATE cards SET name = x'00ff' WHERE arena_id = 1");
  EXPECT_FALSE(names_without_mana_cost(db));
}

// Rows 2 and 3 each differ from the complete row 1 in one column, so each shows that its column
// alone decides the answer. An id in pass_over gives false even when it has no row, as with 9.
TEST(CardCacheQueries, LacksCardIdentity) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL);"
      "INSERT INTO cards VALUES (2, 'Opt', '{U}', 1, 'U', 'Instant', 'common', '', NULL, NULL);"
      "INSERT INTO cards VALUES (3, 'Opt', '{U}', 1, 'U', '', 'common', 'XLN', NULL, NULL);");
  struct Case {
    uint32_t id;
    std::unordered_set<uint32_t> pass_over;
    bool lacks;
  };
  const Case cases[] = {
      {1, {}, false},  // complete
      {2, {}, true},   // no set
      {3, {}, true},   // no type line
      {9, {}, true},   // no row
      {9, {9}, false}, // passed over
      {2, {2}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lacks_card_identity(db, c.id, c.pass_over), c.lacks) << c.id;
}

TEST(KeepScryfallImageUrl, KeepsOnlyAddressesOnTheImageHost) {
  struct Case {
    std::optional<std::string> url;
    bool kept;
  };
  // The address must begin with the exact base, including the https scheme and lower case host,
  // and may hold no white space or control character anywhere. A query such as ?1721426563 is
  // allowed. An empty text is dropped here, although reading a stored empty text keeps it.
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {kBase, true},  // exactly the base
      {kBase + "large/front/7/d/7dd9.jpg?1721426563", true},
      {"https://CARDS.scryfall.io/large/front/7/d/7dd9.jpg", false},
      {"http://cards.scryfall.io/large/front/7/d/7dd9.jpg", false},
      {"https://cards.scryfall.io.example.com/x.jpg", false},
      {"https://example.com/x.jpg", false},
      {kBase.substr(0, 25), false},
      {"javascript:alert(1)//" + kBase, false},
      {kBase + "x.jpg\" onerror=\"alert(1)", false},  // white space
      {kBase + "x.jpg\n", false},
      {kBase + "x.jpg\x7f", false},
      {kBase + "x\xC2\x85.jpg", false},  // U+0085, a control character
      {kBase + "x\xC2\xA0.jpg", false},  // U+00A0, white space
  };
  for (const Case& c : cases) {
    // A kept address comes back unchanged, and a refused one as nullopt.
    EXPECT_EQ(keep_scryfall_image_url(c.url), c.kept ? c.url : std::nullopt) << c.url.value_or("(none)");
  }
}

TEST(InsertPlaceholderCards, InsertsOnlyAbsentIds) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL)");
  // Dumped before the call so that every column of the existing row can be compared afterwards,
  // not just its name.
  const std::string before = dump_card(db, 1);
  const PlaceholderCard cards[] = {
      {1, "Other", "R", "Instant", "rare", std::nullopt},
      {2, "Shock", "R", "Instant", "common", kBase + "s.jpg"},
      {3, "Duress", "B", "Sorcery", "common", "https://example.com/d.jpg"},
  };
  // The count covers rows really inserted: three cards are given, id 1 is already there, so 2.
  // Duress is inserted although its address is off the image host; only the address is dropped and
  // stored as NULL.
  EXPECT_EQ(insert_placeholder_cards(db, cards), 2);
  EXPECT_EQ(dump_card(db, 1), before);
  EXPECT_EQ(dump_card(db, 2), "2|'Shock'|''|0.0|'R'|'Instant'|'common'|''|'" + kBase + "s.jpg'|NULL");
  EXPECT_EQ(dump_card(db, 3), "3|'Duress'|''|0.0|'B'|'Sorcery'|'common'|''|NULL|NULL");
  // The same cards a second time insert nothing, so repeating the call does no harm.
  EXPECT_EQ(insert_placeholder_cards(db, cards), 0);
}

TEST(InsertMissingCards, MakesPlaceholderRowsFromRatings) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("INSERT INTO cards VALUES (1, 'Opt', '{U}', 1, 'U', 'Instant', 'common', 'XLN', NULL, NULL)");
  const std::string before = dump_card(db, 1);
  // The rating for id 1 carries another name and color, to show that a rating does not overwrite a
  // cached card.
  const Rating ratings[] = {
      rating(1, "Changed", "R"),
      rating(87300, "Elf Scout", "GW", "uncommon", "", {"Creature", "Elf"}),
      rating(87301, "Relic", "", "rare", kBase + "r.jpg", {"Artifact"}),
  };
  EXPECT_EQ(insert_missing_cards(db, ratings), 2);
  EXPECT_EQ(dump_card(db, 1), before);
  // The types are joined with a space, without a dash, and an empty url is stored as NULL. Mana
  // cost and set code start empty, which leaves them to the fill functions.
  EXPECT_EQ(dump_card(db, 87300), "87300|'Elf Scout'|''|0.0|'GW'|'Creature Elf'|'uncommon'|''|NULL|NULL");
  EXPECT_EQ(dump_card(db, 87301), "87301|'Relic'|''|0.0|''|'Artifact'|'rare'|''|'" + kBase + "r.jpg'|NULL");
}

CardMetadataRecord giant_metadata(std::string name) {
  return {std::move(name), "{2}{R}", 3.0f, "R", "Creature — Giant // Instant — Adventure", "rare", "ELD"};
}

// A row matches when its name equals the whole record name or the part before the double slash,
// without regard to case. Row 4 carries the back face's name and row 5 only the beginning of the
// front one, so neither is filled. Row 3 matches but already has its data.
TEST(FillMissingCardMetadata, FillsEmptyRowsNamedAfterTheCardOrItsFrontFace) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (1, 'Bonecrusher Giant', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (2, 'BONECRUSHER GIANT', '', 0, '', '', '', '', 'https://i', 'https://a');"
      "INSERT INTO cards VALUES (3, 'Bonecrusher Giant', '{9}', 9, 'U', 'Kept', 'common', 'OLD', NULL, NULL);"
      "INSERT INTO cards VALUES (4, 'Stomp', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (5, 'Bonecrusher', '', 0, '', '', '', '', NULL, NULL);");
  const auto before = dump_cards(db);
  const CardMetadataRecord records[] = {giant_metadata("Bonecrusher Giant // Stomp")};
  EXPECT_EQ(fill_missing_card_metadata(db, records), 2);
  const std::string filled = "'{2}{R}'|3.0|'R'|'Creature — Giant // Instant — Adventure'|'rare'|'ELD'";
  EXPECT_EQ(dump_card(db, 1), "1|'Bonecrusher Giant'|" + filled + "|NULL|NULL");
  // Filling metadata leaves the image columns as they were, even when their addresses are not on
  // the image host.
  EXPECT_EQ(dump_card(db, 2), "2|'BONECRUSHER GIANT'|" + filled + "|'https://i'|'https://a'");
  // Rows are dumped in id order and the ids run from 1, so before[2] is row 3.
  EXPECT_EQ(dump_card(db, 3), before[2]);
  EXPECT_EQ(dump_card(db, 4), before[3]);
  EXPECT_EQ(dump_card(db, 5), before[4]);
  // A filled row is never filled again.
  EXPECT_EQ(fill_missing_card_metadata(db, records), 0);
}

// In an SQL LIKE pattern % and _ are wildcards, and a backslash is a common escape character. Used
// as a pattern, the stored name A% would match Abc // Def, and the card would get another card's
// data.
TEST(FillMissingCardMetadata, WildcardCharactersInStoredNamesMatchOnlyThemselves) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (1, 'A%', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (2, '_', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (3, 'B\\', '', 0, '', '', '', '', NULL, NULL);");
  const CardMetadataRecord unrelated[] = {giant_metadata("Abc // Def"), giant_metadata("x // y"),
                                          giant_metadata("B\\x // y")};
  EXPECT_EQ(fill_missing_card_metadata(db, unrelated), 0);
  // The same three rows do match records that carry their literal names; a% also shows that case
  // is still ignored.
  const CardMetadataRecord own[] = {giant_metadata("a% // Back"), giant_metadata("_ // y"),
                                    giant_metadata("B\\ // y")};
  EXPECT_EQ(fill_missing_card_metadata(db, own), 3);
}

// Name and set must both match, the set without regard to case, so eld takes the ELD record and
// WOT does not. Each image column is judged by itself, and both NULL and an empty text count as
// empty.
TEST(FillCardImages, FillsEmptyImageColumnsOfRowsOfTheSameSet) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (1, 'Bonecrusher Giant', '', 0, '', '', '', 'ELD', NULL, '');"
      "INSERT INTO cards VALUES (2, 'Bonecrusher Giant', '', 0, '', '', '', 'eld', 'https://old', NULL);"
      "INSERT INTO cards VALUES (3, 'Bonecrusher Giant', '', 0, '', '', '', 'WOT', NULL, NULL);"
      "INSERT INTO cards VALUES (4, 'Stomp', '', 0, '', '', '', 'ELD', NULL, NULL);"
      "INSERT INTO cards VALUES (5, 'Full', '', 0, '', '', '', 'ELD', 'https://i', 'https://a');");
  const auto before = dump_cards(db);
  const std::string image = kBase + "large/b.jpg";
  const std::string art = kBase + "art_crop/b.jpg";
  const CardImageRecord records[] = {
      {"Bonecrusher Giant // Stomp", "ELD", image, art},
      {"Full", "ELD", image, art},  // nothing empty to fill
  };
  // The count is of rows changed. Row 5 matches its record but has both addresses already, so it
  // does not count.
  EXPECT_EQ(fill_card_images(db, records), 2);
  EXPECT_EQ(dump_card(db, 1), "1|'Bonecrusher Giant'|''|0.0|''|''|''|'ELD'|'" + image + "'|'" + art + "'");
  // The image that was there stays and only the missing art_crop is added.
  EXPECT_EQ(dump_card(db, 2), "2|'Bonecrusher Giant'|''|0.0|''|''|''|'eld'|'https://old'|'" + art + "'");
  EXPECT_EQ(dump_card(db, 3), before[2]);
  EXPECT_EQ(dump_card(db, 4), before[3]);
  EXPECT_EQ(dump_card(db, 5), before[4]);
}

// The stored sets are blank in the same ways as the records' sets. A plain comparison would find
// them equal and fill the rows, so blank sets have to be turned away beforehand.
TEST(FillCardImages, RecordsThatCannotFillAnythingChangeNothing) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("INSERT INTO cards VALUES (1, 'Opt', '', 0, '', '', '', ' ', NULL, NULL)");
  db.exec("INSERT INTO cards VALUES (2, 'Opt', '', 0, '', '', '', '\xC2\xA0', NULL, NULL)");  // a no-break space
  const auto before = dump_cards(db);
  const std::string image = kBase + "o.jpg";
  const CardImageRecord records[] = {
      {"Opt", "", image, image},
      {"Opt", " \t", image, image},  // blank set: skipped, even though the row's set is blank too
      {"Opt", "\xC2\xA0", image, image},  // Unicode white space is blank as well
      {"Opt", " ", "https://example.com/o.jpg", "HTTPS://CARDS.SCRYFALL.IO/o.jpg"},
      {"Opt", " ", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(fill_card_images(db, records), 0);
  EXPECT_EQ(dump_cards(db), before);
}

// Each writer must put all its records in one transaction. The triggers let two records through
// and refuse the third, so anything written for the first two has to be rolled back.
TEST(CardCacheWriters, FailureOnTheThirdRecordWritesNothing) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (10, 'C', '', 0, '', '', '', '', NULL, NULL);"
      "CREATE TRIGGER refuse_three BEFORE INSERT ON cards WHEN NEW.arena_id = 3"
      " BEGIN SELECT RAISE(ABORT, 'refused card 3'); END;"
      "CREATE TRIGGER refuse_c BEFORE UPDATE ON cards WHEN NEW.name = 'C'"
      " BEGIN SELECT RAISE(ABORT, 'refused C'); END;");
  // One row, C with id 10, which the update trigger needs later.
  const auto before = dump_cards(db);

  const PlaceholderCard cards[] = {placeholder(1, "A"), placeholder(2, "B"), placeholder(3, "C"),
                                   placeholder(4, "D")};
  // A and B are accepted before the trigger stops C, and D is never stored.
  auto inserted = insert_placeholder_cards(db, cards);
  ASSERT_FALSE(inserted);
  EXPECT_NE(inserted.error().find("refused card 3"), std::string::npos) << inserted.error();

  db.exec(
      "DROP TRIGGER refuse_three;"
      "INSERT INTO cards VALUES (1, 'A', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (2, 'B', '', 0, '', '', '', '', NULL, NULL);");
  // Taken after A and B have been added by hand. Those inserts use ids 1 and 2 and would
  // themselves fail on the primary key if the refused call had left its rows behind.
  const auto with_rows = dump_cards(db);
  const CardMetadataRecord records[] = {giant_metadata("A"), giant_metadata("B"), giant_metadata("C")};
  EXPECT_FALSE(fill_missing_card_metadata(db, records));
  EXPECT_EQ(dump_cards(db), with_rows);
  // SQLite reports 1 when no transaction is open; a forgotten rollback would show as 0 and make
  // the next writer's BEGIN fail.
  EXPECT_EQ(sqlite3_get_autocommit(db.getHandle()), 1);  // no transaction left open
  // The one row from the start plus the two added by hand make three, so the failed insert left no
  // extra row.
  EXPECT_EQ(before.size() + 2, with_rows.size());
}

// SQLite does not nest transactions, so the writer's own BEGIN fails here. The error path must not
// roll back, since that would throw away the caller's row.
TEST(CardCacheWriters, LeaveACallersOpenTransactionAlone) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("BEGIN; INSERT INTO cards VALUES (1, 'Opt', '', 0, '', '', '', '', NULL, NULL);");
  const PlaceholderCard cards[] = {placeholder(2, "Shock")};
  EXPECT_FALSE(insert_placeholder_cards(db, cards));  // cannot begin inside a transaction
  db.exec("COMMIT");
  // One row after the COMMIT: the caller's Opt was kept and Shock was not added.
  EXPECT_EQ(count_cached_cards(db), 1);
}

// A catalog snapshot of set LCI with its ratings, attributes and metadata payload.
struct CatalogFixture {
  RatingMap ratings;
  CardAttrsMap attrs;
  std::string payload;

  // Every card gets a rating of color G and rarity common. Without a mana value the id is left out
  // of attrs, which makes a card that is rated but has no attributes.
  void add(uint32_t id, std::string name, std::optional<double> mana_value) {
    ratings[id] = rating(id, std::move(name), "G", "common");
    if (mana_value) attrs[id] = CardAttrs{*mana_value, false};
  }
  CatalogMetadataInput input(std::string_view set_code = "LCI") const { return {payload, set_code, ratings, attrs}; }
};

// Each id stands for one case, and the comments give the reason it is there. The 13 ratings become
// up to 13 rows; the payload also has an entry 12 without a rating, which must not create a row.
CatalogFixture lci_catalog() {
  CatalogFixture catalog;
  catalog.add(1, "Shock", 1.0);               // a new card with full metadata
  catalog.add(2, "Hidden Cataract", 0.0);     // a land without mana cost
  catalog.add(3, "Land Spirit", 3.0);         // "Land" only after the em dash
  catalog.add(4, "Elf", 1.0);                 // no mana cost, not a land
  catalog.add(5, "Mdfc // Land Back", 2.0);   // Land only on the back face
  catalog.add(6, "Other Case", 2.0);          // row of set "lci"
  catalog.add(7, "No Value", std::nullopt);   // no mana value
  catalog.add(8, "Front // Back", 2.0);       // row named after the front face
  catalog.add(9, "Renamed", 2.0);             // row of another name
  catalog.add(10, "No Entry", 2.0);           // nothing in the payload
  catalog.add(11, "Other Set", 2.0);          // row of set "WOE"
  catalog.add(13, "Spaced Land", 0.0);        // type words parted by a no-break space
  catalog.add(14, "Bare Land", 0.0);          // "Land" alone, no em dash
  // A piece of JSON with both addresses on the image host, put into entries 1 and 6 between the
  // raw string parts.
  const std::string image = "\"image\": \"" + kBase + "i.jpg\", \"art_crop\": \"" + kBase + "a.jpg\"";
  catalog.payload = R"({"cards": {
    "1": {"mana_cost": "{R}", "type_line": "Instant", )" + image + R"(},
    "2": {"type_line": "Land — Cave", "image": 7},
    "3": {"type_line": "Creature — Land Spirit"},
    "4": {"type_line": "Creature — Elf"},
    "5": {"type_line": "Creature — Elf // Land"},
    "6": {"mana_cost": "{1}{G}", "type_line": "Creature", )" + image + R"(},
    "7": {"mana_cost": "{G}", "type_line": "Sorcery"},
    "8": {"mana_cost": "{1}{G}", "type_line": "Instant // Sorcery"},
    "9": {"mana_cost": "{1}{G}", "type_line": "Instant"},
    "11": {"mana_cost": "{1}{G}", "type_line": "Instant"},
    "12": {"mana_cost": "{1}{G}", "type_line": "Instant"},
    "13": {"type_line": "Snow\u00a0Land \u2014 Cave"},
    "14": {"type_line": "Land"}
  }, "version": 3})";
  return catalog;
}

// Three steps are visible in the result: ratings without a row become placeholders, metadata is
// written by id, and images are filled. A row written by the metadata step is known by its set
// code LCI.
TEST(ApplyCatalogMetadata, WritesPlaceholdersMetadataByIdAndImages) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec(
      "INSERT INTO cards VALUES (6, 'Other Case', '', 0, '', '', '', 'lci', NULL, NULL);"
      "INSERT INTO cards VALUES (8, 'Front', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (9, 'Old Name', '', 0, '', '', '', '', NULL, NULL);"
      "INSERT INTO cards VALUES (11, 'Other Set', '{9}', 9, '', 'Kept', 'rare', 'WOE', NULL, NULL);");
  // Kept in a variable because the same snapshot is applied twice.
  const CatalogFixture catalog = lci_catalog();
  ASSERT_TRUE(apply_catalog_metadata(db, catalog.input()));
  const std::string image = "'" + kBase + "i.jpg'|'" + kBase + "a.jpg'";
  // Rows 3, 4, 5, 7 and 10 stay placeholders: the first three have neither a mana cost nor Land
  // before the dash on the front face, 7 has no mana value and 10 no entry. Row 6 gets only its
  // images, as sets are compared there without regard to case. Rows 9 and 11 differ in name or set
  // and stay as they were.
  const std::vector<std::string> expected = {
      "1|'Shock'|'{R}'|1.0|'G'|'Instant'|'common'|'LCI'|" + image,
      "2|'Hidden Cataract'|''|0.0|'G'|'Land — Cave'|'common'|'LCI'|NULL|NULL",
      "3|'Land Spirit'|''|0.0|'G'|''|'common'|''|NULL|NULL",
      "4|'Elf'|''|0.0|'G'|''|'common'|''|NULL|NULL",
      "5|'Mdfc // Land Back'|''|0.0|'G'|''|'common'|''|NULL|NULL",
      "6|'Other Case'|''|0.0|''|''|''|'lci'|" + image,
      "7|'No Value'|''|0.0|'G'|''|'common'|''|NULL|NULL",
      "8|'Front'|'{1}{G}'|2.0|'G'|'Instant // Sorcery'|'common'|'LCI'|NULL|NULL",
      "9|'Old Name'|''|0.0|''|''|''|''|NULL|NULL",
      "10|'No Entry'|''|0.0|'G'|''|'common'|''|NULL|NULL",
      "11|'Other Set'|'{9}'|9.0|''|'Kept'|'rare'|'WOE'|NULL|NULL",
      "13|'Spaced Land'|''|0.0|'G'|'Snow\xC2\xA0Land — Cave'|'common'|'LCI'|NULL|NULL",
      "14|'Bare Land'|''|0.0|'G'|'Land'|'common'|'LCI'|NULL|NULL",
  };
  EXPECT_EQ(dump_cards(db), expected);

  // A second run of the same snapshot finds everything done.
  ASSERT_TRUE(apply_catalog_metadata(db, catalog.input()));
  // Rows already filled, and those that did not qualify the first time, must all come out the
  // same.
  EXPECT_EQ(dump_cards(db), expected);
}

// The payload has to be read and checked before the first write, since the ratings alone would be
// enough to insert placeholders. The fixture's ratings are left in place to show that.
TEST(ApplyCatalogMetadata, PayloadWithoutCardsWritesNothing) {
  CatalogFixture catalog = lci_catalog();
  struct Case {
    std::string payload;
    std::string error;  // empty: any JSON reader error
  };
  const Case cases[] = {
      {"{\"cards\": [1, 2]}", "validated metadata has no cards"},
      {"{\"version\": 3}", "validated metadata has no cards"},
      {"[]", "validated metadata has no cards"},
      {"{\"cards\": {", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto db = open_cache(dir);
    catalog.payload = c.payload;
    auto status = apply_catalog_metadata(db, catalog.input());
    ASSERT_FALSE(status) << c.payload;
    // For the truncated JSON only the failure is checked, so the reader's wording may change
    // without breaking the test.
    if (!c.error.empty()) {
      EXPECT_EQ(status.error(), c.error);
    }
    // No placeholder was inserted either.
    EXPECT_EQ(count_cached_cards(db), 0) << c.payload;
  }
}

// The trigger refuses updates but lets inserts through, so the call fails after the placeholders
// are in. They must be committed before the update step begins, or its rollback would remove them
// too.
TEST(ApplyCatalogMetadata, FailedUpdateKeepsThePlaceholders) {
  TempDir dir;
  auto db = open_cache(dir);
  db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON cards BEGIN SELECT RAISE(ABORT, 'refused update'); END;");
  // The temporary catalog lives until the end of this full expression, so its payload and maps are
  // there for the whole call.
  auto status = apply_catalog_metadata(db, lci_catalog().input());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "refused update");
  // One placeholder for each of the fixture's 13 ratings.
  EXPECT_EQ(count_cached_cards(db), 13);
  // Cost, type line and set are still empty, so a later run can fill the row.
  EXPECT_EQ(dump_card(db, 1), "1|'Shock'|''|0.0|'G'|''|'common'|''|NULL|NULL");
}

}  // namespace
}  // namespace quor::cards
