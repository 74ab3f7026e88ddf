#include "draft/advisor/pick_verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cards/card_cache.h"
#include "cards/card_text.h"
#include "draft/advisor/lane_advice.h"
#include "support/temp_dir.h"

namespace quor::draft::advisor {
namespace {

// A card whose shown Quor Power is its score, rounded, with its colour fit in words.
PackCard card(std::string name, double score, bool observed = true, bool proxy = false,
              ColorFit fit = ColorFit::flexible, std::string color = "") {
  PackCard out;
  out.name = std::move(name);
  out.score = score;
  out.power = std::isnan(score) ? 1 : static_cast<uint8_t>(std::clamp(std::round(score), 1.0, 55.0));
  out.evidence_observed = observed;
  out.evidence_proxy = proxy;
  out.fit = fit;
  out.color_fit = color_fit_text(fit, "WU");
  out.color = std::move(color);
  return out;
}

TEST(PickVerdict, LabelsAndSentences) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<PackCard> cards;
    std::string label;
    std::string explanation;
  };
  const std::vector<Case> cases = {
      {{}, "No recommendation", "No ranked cards in this pack."},
      {{card("A", 40)}, "Only option", "This is the only ranked card in the pack."},
      // Provisional is tested before proxy.
      {{card("A", 40, true, true), card("B", 30, false)},
       "Provisional only",
       "A leads B on Quor Power intrinsic and pool fit, but at least one card has provisional evidence."},
      {{card("A", 40), card("B", 30, true, true)},
       "Proxy recommendation",
       "A leads B on Quor Power intrinsic and pool fit. At least one observation comes from another draft "
       "environment."},
      {{card("A", 43), card("B", 40)}, "Clear pick", "A has the stronger Quor Power plus current fit than B."},
      {{card("A", 41.25), card("B", 40)},
       "Close pick",
       "A and B are close; this is a flexible decision based on intrinsic Power and your next picks."},
      {{card("A", 42), card("B", 40)}, "Preferred pick", "A has the stronger Quor Power plus current fit than B."},
      {{card("A", 40.5, true, false, ColorFit::on_color, "W"), card("B", 40, true, false, ColorFit::off_color, "R")},
       "Close pick",
       "Keeps the WU plan while B is off-color from WU."},
      {{card("A", 40.5, true, false, ColorFit::on_color, "W"), card("B", 40, true, false, ColorFit::on_color, "U")},
       "Close pick",
       "A and B are close; this is a flexible decision based on intrinsic Power and your next picks."},
      // The plan sentence holds whatever the gap.
      {{card("A", 50, true, false, ColorFit::on_color), card("B", 40, true, false, ColorFit::off_color, "B")},
       "Clear pick",
       "Keeps the WU plan while B is off-color from WU."},
      {{card("A", nan), card("B", 40)},
       "Preferred pick",
       "A ranks ahead of B on Quor Power plus current fit, though B's Quor Power is higher (40 vs 1)."},
  };
  for (const Case& c : cases) {
    const PickVerdict verdict = pick_verdict_text(c.cards, "WU");
    EXPECT_EQ(verdict.label, c.label) << c.explanation;
    EXPECT_EQ(verdict.explanation, c.explanation);
  }
}

// A card that the 17Lands statistics ranked, or a Quor Power prior.
PackCard observed_card(std::string name, double score, bool proxy = false, double gih_wr = 0.58) {
  PackCard out = card(std::move(name), score, true, proxy);
  out.evidence_source = "17Lands DSK PremierDraft snapshot (cached)";
  out.evidence_scale = power::RatingScale::win_rate_points;
  out.gih_wr = gih_wr;
  return out;
}

PackCard prior_card(std::string name, double score) {
  PackCard out = card(std::move(name), score, false);
  out.evidence_source = "Quor provisional neutral prior; static facts unavailable";
  return out;
}

// What ranked a card is read from its evidence's scale and whether it rests on observed
// games, never from the words of its source.
TEST(PickVerdict, WinRatesAreReadFromTheEvidenceNotItsLabel) {
  struct Case {
    const char* source;
    power::RatingScale scale;
    bool observed;
    const char* basis;
  };
  const Case cases[] = {
      {"17Lands DSK PremierDraft snapshot", power::RatingScale::win_rate_points, true, "on observed win rate"},
      {"Another draft site's statistics", power::RatingScale::win_rate_points, true, "on observed win rate"},
      {"17Lands-reviewed Quor Power catalog", power::RatingScale::power, true, "based on intrinsic Power"},
      {"17Lands DSK PremierDraft snapshot: no win rate for this card yet", power::RatingScale::win_rate_points, false,
       "Quor Power intrinsic"},
  };
  for (const Case& c : cases) {
    std::vector<PackCard> cards = {card("A", 50, c.observed), card("B", 49.5, c.observed)};
    for (PackCard& each : cards) {
      each.evidence_source = c.source;
      each.evidence_scale = c.scale;
    }
    const PickVerdict verdict = pick_verdict_text(cards, "WU");
    EXPECT_NE(verdict.explanation.find(c.basis), std::string::npos) << c.source << ": " << verdict.explanation;
  }
}

// The sentence names what ranked the cards: never Quor Power for cards ranked on win rates.
TEST(PickVerdict, SentencesNameWhatRankedTheCards) {
  struct Case {
    std::vector<PackCard> cards;
    std::string label;
    std::string explanation;
  };
  const std::vector<Case> cases = {
      {{observed_card("A", 60, false, 0.61), observed_card("B", 55)},
       "Clear pick",
       "A has the stronger observed win rate plus current fit than B."},
      {{observed_card("A", 56), observed_card("B", 55)},
       "Close pick",
       "A and B are close; this is a flexible decision based on observed win rates and your next picks."},
      {{observed_card("A", 56, true), observed_card("B", 55)},
       "Proxy recommendation",
       "A leads B on observed win rates and pool fit. At least one observation comes from another draft "
       "environment."},
      {{observed_card("A", 56), prior_card("B", 28)},
       "Provisional only",
       "A leads B on mixed evidence (observed win rates and Quor Power) and pool fit, but at least one card has "
       "provisional evidence."},
      {{prior_card("A", 30), prior_card("B", 28)},
       "Provisional only",
       "A leads B on Quor Power intrinsic and pool fit, but at least one card has provisional evidence."},
      // Scores that read the same (31.2 and 31.2) are level, whatever order the ties took.
      {{prior_card("A", 31.2), prior_card("B", 31.24)},
       "Provisional only",
       "A and B are level on Quor Power intrinsic and pool fit, but at least one card has provisional evidence."},
      {{observed_card("A", 55.04, true), observed_card("B", 55)},
       "Proxy recommendation",
       "A and B are level on observed win rates and pool fit. At least one observation comes from another draft "
       "environment."},
  };
  for (const Case& c : cases) {
    const PickVerdict verdict = pick_verdict_text(c.cards, "WU");
    EXPECT_EQ(verdict.label, c.label) << c.explanation;
    EXPECT_EQ(verdict.explanation, c.explanation);
  }
}

// Every claim of the sentence holds for the figures the overlay shows beside it: a card
// is off-color only with a colour outside the lane, "stronger" and "close" only when the
// shown win rates (or powers) say so. The figures are real DSK ones.
TEST(PickVerdict, SentencesAreTrueOfTheShownFigures) {
  auto dsk = [](std::string name, double score, double gih_wr, std::string color, ColorFit fit) {
    PackCard out = observed_card(std::move(name), score, false, gih_wr);
    out.color = std::move(color);
    out.fit = fit;
    out.color_fit = color_fit_text(fit, "WB");
    return out;
  };
  const ColorFit on_wb = ColorFit::on_color;
  const ColorFit partial = ColorFit::partial;
  const ColorFit off_wb = ColorFit::off_color;
  const ColorFit colorless = ColorFit::colorless;
  struct Case {
    std::string rule;
    PackCard first;
    PackCard second;
    std::string explanation;
  };
  const std::vector<Case> cases = {
      {"a colourless artifact is not off-color",
       dsk("Murder", 57.25, 0.5832, "B", on_wb), dsk("Glimmerlight", 55.04, 0.5931, "", colorless),
       "Murder ranks ahead of Glimmerlight on observed win rate plus current fit, though Glimmerlight's observed win "
       "rate is higher (59.3% vs 58.3%)."},
      {"a colourless land is not off-color",
       dsk("Spectral Snatcher", 53.8, 0.554, "B", on_wb), dsk("Evolving Wilds", 53.3, 0.551, "", colorless),
       "Spectral Snatcher and Evolving Wilds are close; this is a flexible decision based on observed win rates and your "
       "next picks."},
      {"a card with a colour outside the lane is, in the words of its row",
       dsk("Resurrected Cultist", 55.4, 0.5579, "B", on_wb), dsk("Broodspinner", 54.78, 0.612, "BG", partial),
       "Keeps the WB plan while Broodspinner is only a partial fit for WB."},
      {"a card of no colour of the lane is off-color",
       dsk("Resurrected Cultist", 55.4, 0.5579, "B", on_wb), dsk("Creeping Peeper", 54.0, 0.5268, "U", off_wb),
       "Keeps the WB plan while Creeping Peeper is off-color from WB."},
      {"stronger only with the higher win rate",
       dsk("Bear Trap", 48.58, 0.5261, "", colorless),
       dsk("Creeping Peeper", 44.06, 0.5268, "U", off_wb),
       "Bear Trap ranks ahead of Creeping Peeper on observed win rate plus current fit, though Creeping Peeper's "
       "observed win rate is higher (52.7% vs 52.6%)."},
      {"equal shown win rates: neither is stronger",
       dsk("Bear Trap", 48.58, 0.5261, "", partial), dsk("Twin", 46.0, 0.52605, "U", off_wb),
       "Bear Trap ranks ahead of Twin on observed win rate plus current fit."},
      {"close scores, win rates apart",
       dsk("Broodspinner", 54.78, 0.612, "BG", partial), dsk("Killer's Mask", 54.49, 0.5642, "B", on_wb),
       "Broodspinner and Killer's Mask are close on observed win rate plus pool fit, though Broodspinner's observed "
       "win rate is higher (61.2% vs 56.4%)."},
      {"close scores, the second's win rate higher",
       dsk("Give In to Violence", 50.42, 0.4833, "B", partial), dsk("Saw", 49.69, 0.5202, "", colorless),
       "Give In to Violence and Saw are close on observed win rate plus pool fit, though Saw's observed win rate is "
       "higher (52.0% vs 48.3%)."},
      {"figures as the overlay rounds them (54.55 is 54.6)",
       dsk("Vicious Clown", 48, 0.5355, "R", partial), dsk("Raucous Carnival", 40, 0.5455, "RW", partial),
       "Vicious Clown ranks ahead of Raucous Carnival on observed win rate plus current fit, though Raucous "
       "Carnival's observed win rate is higher (54.6% vs 53.6%)."},
      {"close on Quor Power only when the powers are",
       card("A", 41, true, false, ColorFit::flexible, "W"), [] { PackCard b = card("B", 40.5); b.power = 36; return b; }(),
       "A and B are close on Quor Power plus pool fit, though A's Quor Power is higher (41 vs 36)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_verdict_text({c.first, c.second}, "WB").explanation, c.explanation) << c.rule;
  }
}

// The plan sentence goes by the colour fit itself, never by its words: reworded, or
// given another fit's words, each pair of fits gives the same sentence.
TEST(PickVerdict, ColourFitDecidesWhateverItsWords) {
  struct Case {
    ColorFit first;
    ColorFit second;
    bool keeps_the_plan;
  };
  const Case cases[] = {
      {ColorFit::on_color, ColorFit::partial, true},    {ColorFit::on_color, ColorFit::off_color, true},
      {ColorFit::on_color, ColorFit::on_color, false},  {ColorFit::on_color, ColorFit::colorless, false},
      {ColorFit::on_color, ColorFit::flexible, false},  {ColorFit::partial, ColorFit::off_color, false},
      {ColorFit::flexible, ColorFit::off_color, false}, {ColorFit::colorless, ColorFit::partial, false},
  };
  const std::vector<std::string> wordings = {"", "on-color for WB", "off-color from WB", "partial fit for WB",
                                             "fits the lane", "on-color"};
  for (const Case& c : cases) {
    const std::vector<PackCard> shown = {card("A", 45, true, false, c.first, "W"),
                                         card("B", 40, true, false, c.second, "WG")};
    const std::string expected = pick_verdict_text(shown, "WB").explanation;
    EXPECT_EQ(expected.starts_with("Keeps the WB plan"), c.keeps_the_plan) << expected;
    for (const std::string& first_words : wordings) {
      for (const std::string& second_words : wordings) {
        std::vector<PackCard> reworded = shown;
        reworded[0].color_fit = first_words;
        reworded[1].color_fit = second_words;
        EXPECT_EQ(pick_verdict_text(reworded, "WB").explanation, expected) << first_words << " / " << second_words;
      }
    }
  }
}

cards::CardReviewFact fact(std::string name, std::string oracle_text, std::vector<std::string> keywords = {}) {
  cards::CardReviewFact out;
  out.name = std::move(name);
  out.schema_version = 1;
  out.oracle_text = std::move(oracle_text);
  out.keywords = std::move(keywords);
  return out;
}

cards::ReviewFactMap fact_map(std::vector<cards::CardReviewFact> facts) {
  cards::ReviewFactMap map;
  for (auto& f : facts) map.emplace(cards::card_name_key(f.name), std::move(f));
  return map;
}

TEST(CardRoles, AddsMissingTagsAReasonAndAReviewSentence) {
  const auto facts = fact_map({
      fact("Hunter", "Destroy target creature with flying."),
      fact("Pump", "Target creature gets +3/+3 until end of turn."),
      fact("Bear", ""),
  });
  std::vector<PackCard> cards(4);
  cards[0].name = "Hunter";
  cards[0].mechanics = {"removal"};
  cards[0].review = "Good.";
  cards[1].name = "Pump";
  cards[1].role = "creature";  // a non-spell never gets the combat trick
  cards[2].name = "Pump";
  cards[2].role = "spell";
  cards[3].name = "Bear";
  annotate_card_roles(cards, facts);

  EXPECT_EQ(cards[0].mechanics, (std::vector<std::string>{"removal", "evasion / pressure"}));
  EXPECT_EQ(cards[0].reasons, (std::vector<std::string>{"card function: removal \u00b7 evasion / pressure"}));
  EXPECT_EQ(cards[0].review, "Good. Function: removal \u00b7 evasion / pressure.");
  EXPECT_TRUE(cards[1].mechanics.empty());
  EXPECT_TRUE(cards[1].reasons.empty());
  EXPECT_EQ(cards[2].mechanics, (std::vector<std::string>{"combat trick"}));
  EXPECT_EQ(cards[2].review, " Function: combat trick.");
  EXPECT_TRUE(cards[3].reasons.empty());
}

class SynergyTiebreakers : public ::testing::Test {
 protected:
  SynergyTiebreakers() : db_(cards::ensure_card_cache_schema(dir_.path() / "cards.sqlite").value()) {}

  // Drafted cards known only by their ratings.
  void rate(uint32_t id, std::string name) { ratings_[id] = Rating{.mtga_id = id, .name = std::move(name)}; }

  static PackCard pack_card(std::string name, double score, std::vector<std::string> mechanics) {
    PackCard out;
    out.name = std::move(name);
    out.score = score;
    out.mechanics = std::move(mechanics);
    return out;
  }

  quor::testing::TempDir dir_;
  SQLite::Database db_;
  RatingMap ratings_;
  cards::ReviewFactMap facts_ = fact_map({
      fact("Scout", "Landfall \u2014 Whenever a land you control enters, put a +1/+1 counter on this creature."),
      fact("Soldier", "Amass Orcs 2."),
      fact("Vanilla", ""),
  });
};

TEST_F(SynergyTiebreakers, CountedTagsRaiseMatchingCardsUpToTheCap) {
  struct Case {
    std::vector<uint32_t> pool;
    double bonus;
    std::string matches;
    std::string reason;
    std::string note;
  };
  rate(1, "Scout");
  rate(2, "Soldier");
  rate(3, "Vanilla");
  const std::vector<Case> cases = {
      {{1}, 0.3, "1", "small landfall synergy tiebreaker \u2014 1 matching cards already drafted",
       "landfall synergy: 1 drafted cards; close matching picks get a small boost."},
      {{1, 1, 3}, 0.6, "2", "small landfall synergy tiebreaker \u2014 2 matching cards already drafted",
       "landfall synergy: 2 drafted cards; close matching picks get a small boost."},
      {{1, 1, 1, 1}, 1.0, "4", "small landfall synergy tiebreaker \u2014 4 matching cards already drafted",
       "landfall synergy: 4 drafted cards; close matching picks get a small boost."},
  };
  for (const Case& c : cases) {
    std::vector<PackCard> cards = {pack_card("Top", 40.0, {}), pack_card("Lander", 39.8, {"landfall synergy"})};
    const std::string note = apply_synergy_tiebreakers(db_, cards, c.pool, ratings_, facts_);
    EXPECT_EQ(note, c.note);
    const PackCard& lander = cards[0].name == "Lander" ? cards[0] : cards[1];
    EXPECT_DOUBLE_EQ(lander.score, 39.8 + c.bonus);
    EXPECT_EQ(lander.reasons, std::vector<std::string>{c.reason});
    EXPECT_EQ(lander.review, " Small landfall synergy tiebreaker from " + c.matches + " drafted matches.");
    // A bonus that lifts the card past the top card re-sorts the pack.
    EXPECT_EQ(cards[0].name, c.bonus > 0.2 ? "Lander" : "Top");
  }
}

TEST_F(SynergyTiebreakers, EqualCountsKeepThePoolsOrderAndTwoTagsGiveTwoBonuses) {
  rate(1, "Scout");
  rate(2, "Soldier");
  std::vector<PackCard> cards = {pack_card("Both", 30.0, {"amass synergy", "landfall synergy"})};
  EXPECT_EQ(apply_synergy_tiebreakers(db_, cards, {2, 1}, ratings_, facts_),
            "amass synergy: 1 drafted cards; close matching picks get a small boost.");
  EXPECT_DOUBLE_EQ(cards[0].score, 30.6);
  EXPECT_EQ(cards[0].reasons.size(), 2u);
  EXPECT_EQ(apply_synergy_tiebreakers(db_, cards, {1, 2}, ratings_, facts_),
            "landfall synergy: 1 drafted cards; close matching picks get a small boost.");
}

TEST_F(SynergyTiebreakers, APoolWithoutSynergyChangesNothing) {
  rate(3, "Vanilla");
  std::vector<PackCard> cards = {pack_card("A", 30.0, {"landfall synergy"}), pack_card("B", 31.0, {})};
  const std::vector<PackCard> before = cards;
  EXPECT_EQ(apply_synergy_tiebreakers(db_, cards, {3, 3, 99}, ratings_, facts_), "");
  EXPECT_EQ(apply_synergy_tiebreakers(db_, cards, {}, ratings_, facts_), "");
  EXPECT_EQ(apply_synergy_tiebreakers(db_, cards, {1}, ratings_, {}), "");
  EXPECT_EQ(cards, before);
}

}  // namespace
}  // namespace quor::draft::advisor
