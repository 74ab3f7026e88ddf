/*
 * Checks how rating packs, JSON files in a `draft-ratings` folder, become ratings grouped by card
 * name key. Most tests write packs into a temporary folder, build a source policy, run the loader
 * and compare its ratings and messages. A pack gets in when its metadata and hash fit a policy
 * entry and its ratings equal those derived again from the payload it carries; a refused pack
 * leaves a message that starts with its path. Provider dispatch, entry collection and name-key
 * lookup are also called directly.
 */
#include "draft/ratings/supplemental_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "draft/ratings/rating_archives.h"
#include "draft/ratings/rating_name_keys.h"
#include "support/temp_dir.h"
#include "util/hashing.h"

namespace quor::draft::ratings {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

// The day on which the loader judges policy entries. It must stay before 2026-06-01, the start
// date that PolicyDatesAndCapabilitiesApply needs to be still ahead.
constexpr std::string_view kDate = "2026-05-01";

// A community-sheet export and the ratings its parser derives from it.
const std::string kSheet = "name,cs,best in\nFire // Ice,B,UR\nSol Ring,A+,\nBad Grade,E,\n";

// The sheet's third row, graded E, yields no rating, so it is absent here. The note joins the
// column title `best in` with the cell `UR`.
nlohmann::json sheet_ratings() {
  return nlohmann::json::array({{{"name", "Fire // Ice"}, {"grade", "B"}, {"note", "best in UR"}},
                                {{"name", "Sol Ring"}, {"grade", "A+"}}});
}

// Hashes the payload it is given, so a new pack is consistent; tests that need a mismatch change a
// field afterwards. `source` is the label, `source_id` the canonical id.
nlohmann::json pack(std::string source, std::string source_id, std::string payload, nlohmann::json ratings,
                    std::string snapshot = "sheet-1") {
  return {{"source", source},          {"source_id", source_id}, {"set", "ZZX"},
          {"format", "PremierDraft"}, {"snapshot", snapshot},    {"content_sha256", util::sha256_hex(payload)},
          {"provider_payload", payload}, {"ratings", ratings}};
}

// Tests fill this by position, so reordering the fields would shift their values. Omitting the
// last two grants the three capabilities with no start date.
struct PolicyEntry {
  std::string source_id;
  std::string snapshot;
  std::string payload;
  std::vector<std::string> capabilities = {"ingest", "derive_score", "quote_notes"};
  std::optional<std::string> valid_from;
};

// Builds policy text and runs it through the real parser. If parsing fails, the expectation marks
// the test failed and an empty policy is returned, so the test can run on.
SourcePolicy make_policy(const std::vector<PolicyEntry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const PolicyEntry& e : entries) {
    nlohmann::json entry = {{"source", e.source_id}, {"snapshot", e.snapshot}, {"set", "ZZX"},
                            {"format", "PremierDraft"}, {"content_sha256", util::sha256_hex(e.payload)},
                            {"capabilities", e.capabilities}};
    if (e.valid_from) entry["valid_from"] = *e.valid_from;
    list.push_back(entry);
  }
  PolicyResult<SourcePolicy> policy =
      parse_source_policy(nlohmann::json{{"version", 1}, {"default", "deny"}, {"entries", list}}.dump());
  EXPECT_TRUE(policy);
  return policy.value_or(SourcePolicy{});
}

// GoogleTest builds a new fixture for each test, so no files carry over. The fixture itself does
// not write into `draft-ratings`, which lets a test that writes nothing cover the missing folder.
class SupplementalLoading : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "draft-ratings"; }
  fs::path write(const std::string& name, const nlohmann::json& value) const { return write_text(name, value.dump(2)); }
  fs::path write_text(const std::string& name, const std::string& text) const {
    return dir_.write("draft-ratings/" + name, text);
  }
  SupplementalLoad load(const SourcePolicy& policy, std::string_view set = "ZZX",
                        std::string_view format = "PremierDraft") const {
    return load_supplemental_packs(set, format, std::string(kDate), folder(), policy);
  }
  std::string label(const std::string& name) const { return (folder() / name).string(); }

  TempDir dir_;
  SourcePolicy sheet_policy_ = make_policy({{"community-sheet", "sheet-1", kSheet}});
};

// Label and id differ in letter case, yet the pack is admitted and its entries keep the label as
// spelled. "Fire // Ice" is filed under its front face. The score, an entry's second field, is
// empty because the sheet gives grades only.
TEST_F(SupplementalLoading, AdmitsAVerifiedPackByNameKey) {
  write("sheet.json", pack("Community-Sheet", "community-sheet", kSheet, sheet_ratings()));
  const SupplementalLoad load = this->load(sheet_policy_);
  // The streamed text is evaluated only when the expectation fails, so `front()` is not called on
  // an empty list.
  EXPECT_TRUE(load.messages.empty()) << load.messages.front();
  ASSERT_EQ(load.ratings.size(), 2u);
  EXPECT_THAT(load.ratings.at("fire"),
              ElementsAre(SupplementalRatingEntry{"Community-Sheet", std::nullopt, "Fire // Ice", "B", "best in UR"}));
  EXPECT_THAT(load.ratings.at("solring"),
              ElementsAre(SupplementalRatingEntry{"Community-Sheet", std::nullopt, "Sol Ring", "A+", std::nullopt}));
}

TEST_F(SupplementalLoading, NoFolderMeansNoRatingsAndNoMessage) {
  const SupplementalLoad load = this->load(sheet_policy_);
  EXPECT_TRUE(load.ratings.empty());
  EXPECT_TRUE(load.messages.empty());
}

// Most cases spoil a copy of one good pack, so the message shows which check stopped it.
TEST_F(SupplementalLoading, RefusesEveryPackThatFailsACheckWithItsMessage) {
  const nlohmann::json good = pack("community-sheet", "community-sheet", kSheet, sheet_ratings());
  nlohmann::json no_snapshot = good;
  no_snapshot.erase("snapshot");
  no_snapshot["format"] = "TradDraft";  // the metadata check comes before the format filter
  nlohmann::json no_payload = good;
  no_payload.erase("provider_payload");
  // The stored hash still belongs to kSheet, while the payload has one more newline.
  nlohmann::json other_payload = good;
  other_payload["provider_payload"] = kSheet + "\n";
  // The same two ratings swapped: the comparison with the derived list is by position.
  nlohmann::json reordered = good;
  reordered["ratings"] = nlohmann::json::array({sheet_ratings()[1], sheet_ratings()[0]});
  nlohmann::json note_missing = good;
  note_missing["ratings"][0].erase("note");
  nlohmann::json unknown_provider = pack("draftsim", "draftsim", kSheet, sheet_ratings());
  // Case differences in a label are accepted, but a space in place of the hyphen is not.
  nlohmann::json wrong_label = good;
  wrong_label["source"] = "Community Sheet";
  nlohmann::json wrong_snapshot = good;
  wrong_snapshot["snapshot"] = "sheet-2";
  nlohmann::json no_set = good;
  no_set.erase("set");

  struct Case {
    std::string name;
    std::string text;
    std::string message;  // after "<label>: "
  };
  // Names follow the array's order, because messages come in file-name order and the loop below
  // pairs message i with case i. The last four are broken in text or shape: JSON cut short, a list
  // instead of one pack, a byte that is not valid UTF-8, and 200 nested arrays, refused although
  // their brackets balance.
  const Case cases[] = {
      {"a.json", no_snapshot.dump(),
       "supplemental source 'community-sheet' denied: immutable snapshot metadata required"},
      {"b.json", no_payload.dump(), "verified provider payload required"},
      {"c.json", other_payload.dump(),
       "source content hash mismatch: expected " + util::sha256_hex(kSheet) + ", got " + util::sha256_hex(kSheet + "\n")},
      {"d.json", reordered.dump(), "derived ratings do not match verified provider payload"},
      {"e.json", note_missing.dump(), "derived ratings do not match verified provider payload"},
      {"f.json", unknown_provider.dump(), "source policy denied unknown source draftsim"},
      {"g.json", wrong_label.dump(), "source metadata does not match canonical source id"},
      {"h.json", wrong_snapshot.dump(), "source snapshot mismatch: expected sheet-1, got sheet-2"},
      {"i.json", no_set.dump(), "malformed pack: missing field `set`"},
      {"j.json", "{\"set\": \"ZZX\",", "malformed JSON: "},
      {"k.json", "[" + good.dump() + "]", "malformed pack: invalid type"},
      {"l.json", "{\"set\": \"ZZX\", \"x\": \"\xFF\"}", "unreadable: "},
      {"m.json", std::string(200, '[') + std::string(200, ']'), "malformed JSON: "},
  };
  for (const Case& c : cases) write_text(c.name, c.text);
  const SupplementalLoad load = this->load(sheet_policy_);
  EXPECT_TRUE(load.ratings.empty());
  ASSERT_EQ(load.messages.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_THAT(load.messages[i], ::testing::StartsWith(label(cases[i].name) + ": " + cases[i].message));
  }
}

// A file that is filtered out leaves no message, unlike a refused one. upper.JSON and
// backup.json.bak hold good packs, so the empty result shows that their names alone exclude them.
TEST_F(SupplementalLoading, SkipsOtherSetsFormatsAndFileNamesSilently) {
  nlohmann::json other_set = pack("community-sheet", "community-sheet", kSheet, sheet_ratings());
  other_set["set"] = "ABC";
  nlohmann::json trad = pack("community-sheet", "community-sheet", kSheet, sheet_ratings());
  trad["format"] = "TradDraft";
  write("other-set.json", other_set);
  write("trad.json", trad);
  write("upper.JSON", pack("community-sheet", "community-sheet", kSheet, sheet_ratings()));
  write("backup.json.bak", pack("community-sheet", "community-sheet", kSheet, sheet_ratings()));
  const SupplementalLoad load = this->load(sheet_policy_);
  EXPECT_TRUE(load.messages.empty());
  EXPECT_TRUE(load.ratings.empty());

  // A pack without a format counts as PremierDraft, in any letter case; the set matches in any case.
  nlohmann::json no_format = pack("community-sheet", "community-sheet", kSheet, sheet_ratings());
  no_format.erase("format");
  no_format["set"] = "zzx";
  write("no-format.json", no_format);
  EXPECT_EQ(this->load(sheet_policy_, "ZZX", "premierDRAFT").ratings.size(), 2u);
  // sheet_policy_ covers PremierDraft, so a request for TradDraft gives no ratings even though
  // trad.json carries that format.
  EXPECT_TRUE(this->load(sheet_policy_, "ZZX", "TradDraft").ratings.empty());
}

// b.json is written first, yet the entry from a.json leads: names set the order, not writing time.
// Both ratings of the same card stay under its key.
TEST_F(SupplementalLoading, MergesFilesInNameOrderAndDropsNotesWhenQuotingIsDenied) {
  const std::string other_sheet = "name,cs\nFire // Ice,C\n";
  const SourcePolicy policy = make_policy({{"community-sheet", "sheet-1", kSheet},
                                           {"community-sheet", "sheet-2", other_sheet, {"ingest", "derive_score"}}});
  write("b.json", pack("community-sheet", "community-sheet", kSheet, sheet_ratings()));
  write("a.json", pack("community-sheet", "community-sheet", other_sheet,
                       nlohmann::json::array({{{"name", "Fire // Ice"}, {"grade", "C"}}}), "sheet-2"));
  const SupplementalLoad load = this->load(policy);
  ASSERT_TRUE(load.messages.empty()) << load.messages.front();
  EXPECT_THAT(load.ratings.at("fire"),
              ElementsAre(SupplementalRatingEntry{"community-sheet", std::nullopt, "Fire // Ice", "C", std::nullopt},
                          SupplementalRatingEntry{"community-sheet", std::nullopt, "Fire // Ice", "B", "best in UR"}));

  // The same sheet admitted without the right to quote notes keeps its entries, without notes.
  const SourcePolicy no_quotes =
      make_policy({{"community-sheet", "sheet-1", kSheet, {"ingest", "derive_score"}}});
  // Leaves just the sheet-1 pack, which no_quotes covers. Its file still contains the note, so
  // lacking `quote_notes` strips the note instead of refusing the pack.
  fs::remove(folder() / "a.json");
  EXPECT_THAT(this->load(no_quotes).ratings.at("fire"),
              ElementsAre(SupplementalRatingEntry{"community-sheet", std::nullopt, "Fire // Ice", "B", std::nullopt}));
}

// The pack is good throughout and the policy alone refuses it. First its entry starts a month
// after kDate; then an entry without a start date lacks `derive_score`.
TEST_F(SupplementalLoading, PolicyDatesAndCapabilitiesApply) {
  write("sheet.json", pack("community-sheet", "community-sheet", kSheet, sheet_ratings()));
  const SupplementalLoad early =
      this->load(make_policy({{"community-sheet", "sheet-1", kSheet, {"ingest", "derive_score"}, "2026-06-01"}}));
  ASSERT_EQ(early.messages.size(), 1u);
  EXPECT_EQ(early.messages[0], label("sheet.json") + ": source policy is not valid on 2026-05-01");

  const SupplementalLoad no_derive = this->load(make_policy({{"community-sheet", "sheet-1", kSheet, {"ingest"}}}));
  ASSERT_EQ(no_derive.messages.size(), 1u);
  EXPECT_EQ(no_derive.messages[0], label("sheet.json") + ": source capability denied: DeriveScore");
}

// One page holds both ratings and the label picks one: the AI label gives 3.0 without a note, the
// Pro label 4.0 with the paragraph as its note. A shortened label matches neither.
TEST_F(SupplementalLoading, DispatchesByProviderIdAndLabelIgnoringCase) {
  const std::string page = "<h3>Card</h3>AI Rating: 3 Pro Rating: 4<p>ok</p>";
  EXPECT_EQ(dispatch_supplemental_provider("AetherHub", "AetherHub AI (MTGA Assistant)", page).value(),
            (std::vector<SupplementalRating>{{"Card", 3.0, std::nullopt, std::nullopt}}));
  EXPECT_EQ(dispatch_supplemental_provider("aetherhub", "aetherhub pro (mossvane)", page).value(),
            (std::vector<SupplementalRating>{{"Card", 4.0, std::nullopt, "ok"}}));
  EXPECT_FALSE(dispatch_supplemental_provider("aetherhub", "aetherhub pro", page));
  EXPECT_FALSE(dispatch_supplemental_provider(" draftsim", "draftsim", page));
  EXPECT_FALSE(dispatch_supplemental_provider("17lands", "17lands", page));
}

TEST_F(SupplementalLoading, BuiltInPolicyAdmitsNoProviderPack) {
  // A 17Lands pack bound exactly to the built-in LCI entry still has no parser.
  const std::string payload(builtin_lci_archive_text());
  nlohmann::json lci = pack("17lands", "17lands", payload, nlohmann::json::array(),
                            "public-datasets-lci-premierdraft-2023-12-27");
  lci["set"] = "LCI";
  write("lci.json", lci);
  nlohmann::json draftsim = pack("draftsim", "draftsim", "x", nlohmann::json::array());
  draftsim["set"] = "LCI";
  write("sim.json", draftsim);
  // Takes the data folder, not `draft-ratings` below it, and no policy argument, since the
  // built-in one applies.
  const SupplementalLoad load = load_supplemental_from_data_dir("lci", "PremierDraft", std::string(kDate), dir_.path());
  EXPECT_TRUE(load.ratings.empty());
  EXPECT_THAT(load.messages, ElementsAre(label("lci.json") + ": source metadata does not match canonical source id",
                                         label("sim.json") + ": source policy denied unknown source draftsim"));
}

// These entries have `.json` names, so they pass the name filter and must be reported, in name
// order.
TEST_F(SupplementalLoading, HostileFolderEntriesAreRefusedNotFollowed) {
  // A pack the policy would admit, so following the link would show up as ratings.
  const fs::path outside = dir_.write("outside.json", pack("community-sheet", "community-sheet", kSheet, sheet_ratings()).dump());
  // Brings the folder into being before the link, pipe and directory go in; its `.txt` name keeps
  // it out of the messages.
  write_text("placeholder.txt", "x");
  fs::create_symlink(outside, folder() / "link.json");
  // A plain blocking open of a pipe waits for a writer, so a loader that did that would hang here.
  ASSERT_EQ(::mkfifo((folder() / "pipe.json").c_str(), 0600), 0);
  fs::create_directory(folder() / "folder.json");
  write_text("huge.json", "{\"set\": \"ZZX\", \"pad\": \"" + std::string(17 * 1024 * 1024, 'x') + "\"}");

  const SupplementalLoad load = this->load(sheet_policy_);
  EXPECT_TRUE(load.ratings.empty());
  ASSERT_EQ(load.messages.size(), 4u);
  EXPECT_THAT(load.messages[0], HasSubstr("folder.json: unreadable"));
  EXPECT_THAT(load.messages[1], HasSubstr("huge.json: unreadable: file is larger than"));
  EXPECT_THAT(load.messages[2], HasSubstr("link.json: unreadable: symbolic links are not followed"));
  EXPECT_THAT(load.messages[3], HasSubstr("pipe.json: unreadable: not a regular file"));
}

// No policy, hash or payload is needed here. The rating with score 9 and no grade is left out, as
// are packs with a blank source or set; grade `c` is kept as written.
TEST(SupplementalEntries, CollectsUsableRatingsOfEveryNamedPack) {
  Result<SupplementalRatings> entries = collect_supplemental_entries(R"([
      {"source": "A", "set": "ZZX", "ratings": [{"name": "Fire // Ice", "score": 4.5},
                                                {"name": "Useless", "score": 9}, {"name": "Graded", "grade": "c"}]},
      {"source": " ", "set": "ZZX", "ratings": [{"name": "Blank Source", "score": 1}]},
      {"source": "B", "set": "", "ratings": [{"name": "Blank Set", "score": 1}]}])");
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_THAT(entries->at("fire"), ElementsAre(SupplementalRatingEntry{"A", 4.5, "Fire // Ice", std::nullopt, std::nullopt}));
  EXPECT_THAT(entries->at("graded"), ElementsAre(SupplementalRatingEntry{"A", std::nullopt, "Graded", "c", std::nullopt}));
}

// A key is the part before `//`, lower-cased beyond ASCII too, without spaces or punctuation.
// Among ratings that share a key, the highest game count wins.
TEST(SupplementalEntries, NameKeysAndBestRatingForAKey) {
  EXPECT_EQ(name_key("Fire // Ice"), "fire");
  EXPECT_EQ(name_key("Sol Ring"), "solring");
  EXPECT_EQ(name_key("\u00C6ther Vial"), "\u00E6thervial");
  EXPECT_EQ(name_key("borrowed  time!"), name_key("Borrowed Time"));

  auto rating = [](uint32_t id, std::string name, std::optional<uint32_t> games) {
    Rating r;
    r.mtga_id = id;
    r.name = std::move(name);
    r.ever_drawn_game_count = games;
    return r;
  };
  // Ids 1 and 2 share `solring`, and 400 games beat 120; id 3 has 900 games but another key.
  RatingMap ratings = {{1, rating(1, "Sol Ring", 120)}, {2, rating(2, "Sol  ring", 400)},
                       {3, rating(3, "Other", 900)}};
  EXPECT_EQ(best_rating_for_name_key(ratings, "solring")->mtga_id, 2u);
  // Ids 9 and 4 tie at 400 games, so the lower id wins.
  ratings = {{9, rating(9, "Sol Ring", 400)}, {4, rating(4, "SOL RING", 400)}, {5, rating(5, "Sol Ring", std::nullopt)}};
  EXPECT_EQ(best_rating_for_name_key(ratings, "solring")->mtga_id, 4u);
  // A missing count ranks below 1, so id 6 wins over the lower id 5.
  ratings = {{5, rating(5, "Sol Ring", std::nullopt)}, {6, rating(6, "Sol Ring", 1)}};
  EXPECT_EQ(best_rating_for_name_key(ratings, "solring")->mtga_id, 6u);
  EXPECT_EQ(best_rating_for_name_key(ratings, "nothing"), nullptr);
  EXPECT_EQ(index_ratings_by_name_key(ratings).at("solring"), 6u);
}

}  // namespace
}  // namespace quor::draft::ratings
