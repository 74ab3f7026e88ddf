// How well the live advisor's pick order and shown power follow a set's statistics:
// whole premier drafts of real sets through the advisor's entry point, with the set's
// real 17Lands statistics as the rating memo holds a reply, packs drawn like play boosters
// (a basic land in half the land slots), a drafter who takes the advisor's top card and
// seven bots who take the best win rate with some colour loyalty and noise. Per set it
// counts, as benchmark counters:
//   top_within_1pt  share of packs whose top card is the pack's best-GIH card or within
//                   one point of it (packs with a GIH win rate)
//   mean_cost_pt    mean GIH points between the pack's best card and the top card
//   top_unrated     packs whose top card has no GIH win rate
//   basic_on_top    packs with another card whose top card is a basic land
//   elite/strong/playable/fringe  shares of the set's observed cards (healthy win
//                   rate) shown to the drafter, by the tier of their shown power
//   grade_inversions  card pairs of one pack where the lower grade shows more power
// The replies are the files ratings_<SET>_PremierDraft.json of the folder named by
// QUOR_QUALITY_REPLIES (tools/gen_quality_replies.py writes them from the real data);
// without it nothing is registered. With QUOR_QUALITY_PICKS naming a file, each pack's
// pick is written there as a line "<set> <draft> <pack> <pick> <top card id> <catalog
// revision> <SHA-256 of the view's JSON>", so that two builds can be compared pack by pack.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cards/card_cache.h"
#include "draft/advisor/advisor_fixture.h"
#include "draft/advisor/draft_view.h"
#include "draft/advisor/pack_recommendations.h"
#include "draft/ratings/rating_engine.h"
#include "draft/ratings/rating_reader.h"
#include "log/draft_line.h"
#include "util/ascii_text.h"
#include "util/hashing.h"

namespace {

using quor::Rating;
using quor::RatingMap;
using quor::draft::advisor::AdvisorContext;
using quor::draft::advisor::build_pack_recommendations;
using quor::draft::advisor::PackCard;
using quor::log::DraftLogEvent;

constexpr int kDrafts = 8;
constexpr int kSeats = 8;
constexpr int kPackSize = 14;
constexpr uint32_t kFirstBasic = 990001;  // five basic lands the export leaves out
const char* const kBasics[] = {"Plains", "Island", "Swamp", "Mountain", "Forest"};

bool has_gih(const Rating& rating) { return rating.ever_drawn_win_rate && *rating.ever_drawn_win_rate > 0; }
bool healthy(const Rating& rating) { return has_gih(rating) && rating.ever_drawn_game_count.value_or(0) >= 100; }
bool is_land(const Rating& rating) {
  return std::any_of(rating.types.begin(), rating.types.end(),
                     [](const std::string& type) { return type.find("Land") != std::string::npos; });
}

int grade_rank(std::string grade) {
  if (!grade.empty() && grade.back() == '?') grade.pop_back();
  static const std::vector<std::string> order = {"F", "D", "C", "C+", "B", "B+", "A", "A+"};
  return static_cast<int>(std::find(order.begin(), order.end(), grade) - order.begin());
}

std::string tier(int power) {
  return power >= 50 ? "elite" : power >= 45 ? "strong" : power >= 35 ? "playable" : "fringe";
}

struct SetCards {
  RatingMap ratings;  // the reply, and the basics
  std::vector<uint32_t> mythics, rares, uncommons, commons, common_lands;
  double mean_gih = 0.0;
};

SetCards set_cards(const std::filesystem::path& reply) {
  std::ifstream file(reply);
  std::stringstream text;
  text << file.rdbuf();
  auto list = quor::draft::ratings::parse_rating_list(text.str());
  if (!list) throw std::runtime_error(list.error());
  SetCards cards;
  double total = 0.0;
  int rated = 0;
  for (Rating& rating : *list) {
    const std::string rarity = quor::util::to_lower_ascii(rating.rarity);
    const uint32_t id = rating.mtga_id;
    if (rarity == "mythic") cards.mythics.push_back(id);
    if (rarity == "rare") cards.rares.push_back(id);
    if (rarity == "uncommon") cards.uncommons.push_back(id);
    if (rarity == "common") (is_land(rating) ? cards.common_lands : cards.commons).push_back(id);
    if (healthy(rating)) {
      total += *rating.ever_drawn_win_rate;
      ++rated;
    }
    cards.ratings.emplace(id, std::move(rating));
  }
  cards.mean_gih = rated > 0 ? total / rated : 0.55;
  for (uint32_t i = 0; i < 5; ++i) {
    Rating basic;
    basic.mtga_id = kFirstBasic + i;
    basic.name = kBasics[i];
    basic.rarity = "common";
    basic.types = {std::string("Land \u2014 ") + kBasics[i]};
    cards.ratings.emplace(basic.mtga_id, basic);
  }
  return cards;
}

// A play booster: a rare (one in seven a mythic), three uncommons, a wildcard, a land
// slot (a basic land in half of them), and commons to fourteen cards, no common twice.
std::vector<uint32_t> booster(const SetCards& cards, std::mt19937& random) {
  auto one_of = [&](const std::vector<uint32_t>& ids) { return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)]; };
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  std::vector<uint32_t> pack;
  pack.push_back(chance(1.0 / 7) && !cards.mythics.empty() ? one_of(cards.mythics) : one_of(cards.rares));
  while (pack.size() < 4) {
    const uint32_t id = one_of(cards.uncommons);
    if (std::find(pack.begin(), pack.end(), id) == pack.end()) pack.push_back(id);
  }
  const double wild = std::uniform_real_distribution<double>(0, 1)(random);
  pack.push_back(wild < 0.6 ? one_of(cards.commons) : wild < 0.9 ? one_of(cards.uncommons)
                 : wild < 0.985 || cards.mythics.empty() ? one_of(cards.rares) : one_of(cards.mythics));
  const bool basic = chance(0.5) || cards.common_lands.empty();
  pack.push_back(basic ? kFirstBasic + std::uniform_int_distribution<uint32_t>(0, 4)(random) : one_of(cards.common_lands));
  while (pack.size() < kPackSize) {
    const uint32_t id = one_of(cards.commons);
    if (std::find(pack.begin(), pack.end(), id) == pack.end()) pack.push_back(id);
  }
  std::shuffle(pack.begin(), pack.end(), random);
  return pack;
}

// A bot: the best win rate, a little more for its two main colours once it has six
// cards, and noise.
uint32_t bot_pick(const SetCards& cards, const std::vector<uint32_t>& pack, const std::vector<uint32_t>& pool,
                  std::mt19937& random) {
  std::map<char, int> colours;
  for (uint32_t id : pool) {
    for (char c : cards.ratings.at(id).color) ++colours[c];
  }
  std::vector<std::pair<int, char>> order;
  for (auto [c, n] : colours) order.push_back({n, c});
  std::sort(order.rbegin(), order.rend());
  std::string lane;
  for (std::size_t i = 0; i < order.size() && i < 2; ++i) lane.push_back(order[i].second);
  std::normal_distribution<double> noise(0.0, 0.015);
  uint32_t best = pack.front();
  double best_value = -1.0;
  for (uint32_t id : pack) {
    const Rating& rating = cards.ratings.at(id);
    double value = has_gih(rating) ? *rating.ever_drawn_win_rate : cards.mean_gih - 0.03;
    if (id >= kFirstBasic) value = 0.0;
    const bool on_lane = std::all_of(rating.color.begin(), rating.color.end(),
                                     [&](char c) { return lane.find(c) != std::string::npos; });
    if (pool.size() >= 6 && on_lane) value += 0.03;
    value += noise(random);
    if (value > best_value) {
      best_value = value;
      best = id;
    }
  }
  return best;
}

// The file named by QUOR_QUALITY_PICKS, opened once (emptied) for the whole program; null without it.
std::ofstream* picks_file() {
  static std::optional<std::ofstream> file = []() -> std::optional<std::ofstream> {
    const char* path = std::getenv("QUOR_QUALITY_PICKS");
    if (path == nullptr) return std::nullopt;
    return std::ofstream(path, std::ios::trunc);
  }();
  return file ? &*file : nullptr;
}

void BM_DraftAdviceQuality(benchmark::State& state, const std::filesystem::path& reply, const std::string& set) {
  const SetCards cards = set_cards(reply);
  std::ofstream* picks = picks_file();
  double packs = 0, hits = 0, cost = 0, unrated_top = 0, basic_on_top = 0, inversions = 0;
  std::map<uint32_t, int> shown_power;  // observed cards shown to the drafter
  for (auto _ : state) {
    for (int draft = 0; draft < kDrafts; ++draft) {
      quor::draft::advisor::testing::AdvisorWorld world;
      std::vector<quor::cards::PlaceholderCard> placeholders;
      for (const auto& [id, rating] : cards.ratings) {
        placeholders.push_back({id, rating.name, rating.color, quor::util::join_words(rating.types), rating.rarity,
                                std::nullopt});
      }
      if (!quor::cards::insert_placeholder_cards(world.cards_db(), placeholders)) throw std::runtime_error("cards");
      RatingMap reply_ratings;
      for (const auto& [id, rating] : cards.ratings) {
        if (id < kFirstBasic) reply_ratings.emplace(id, rating);
      }
      world.ratings_cache[quor::draft::ratings::ratings_cache_key(set, "PremierDraft")] = {
          std::chrono::system_clock::time_point(std::chrono::sys_days{std::chrono::year{2026} / 5 / 1}),
          reply_ratings, {}};
      world.event_name = "PremierDraft_" + set + "_20260501";
      std::mt19937 random(static_cast<uint32_t>(1000 * draft + set.size()));
      std::vector<std::vector<uint32_t>> pools(kSeats);
      for (uint32_t round = 0; round < 3; ++round) {
        std::vector<std::vector<uint32_t>> packs_of(kSeats);
        for (auto& pack : packs_of) pack = booster(cards, random);
        for (uint32_t pick = 0; pick < kPackSize; ++pick) {
          for (int seat = 0; seat < kSeats; ++seat) {
            std::vector<uint32_t>& pack = packs_of[seat];
            uint32_t taken = 0;
            if (seat == 0) {
              AdvisorContext context = world.context();
              const auto view = build_pack_recommendations(
                  context, DraftLogEvent{DraftLogEvent::Pack{round, pick, world.event_name, pack, "", std::nullopt}});
              if (!view || view->cards.empty()) throw std::runtime_error("no view");
              const PackCard& top = view->cards.front();
              taken = top.arena_id;
              if (picks != nullptr) {
                std::string text;
                quor::draft::advisor::write_draft_view_json(*view, text);
                *picks << set << ' ' << draft << ' ' << round << ' ' << pick << ' ' << top.arena_id << ' '
                       << view->catalog_revision << ' ' << quor::util::sha256_hex(text) << '\n';
              }
              double best = -1.0;
              bool other_than_basic = false;
              for (uint32_t id : pack) {
                const Rating& rating = cards.ratings.at(id);
                if (has_gih(rating)) best = std::max(best, *rating.ever_drawn_win_rate);
                other_than_basic = other_than_basic || id < kFirstBasic;
              }
              if (top.arena_id >= kFirstBasic && other_than_basic) ++basic_on_top;
              if (best > 0) {
                ++packs;
                const Rating& rating = cards.ratings.at(top.arena_id);
                const double top_gih = has_gih(rating) ? *rating.ever_drawn_win_rate : cards.mean_gih;
                unrated_top += has_gih(rating) ? 0 : 1;
                hits += top_gih >= best - 0.01 - 1e-9 ? 1 : 0;
                cost += std::max(0.0, best - top_gih) * 100.0;
              }
              for (const PackCard& a : view->cards) {
                if (a.evidence_observed) shown_power[a.arena_id] = a.power;
                for (const PackCard& b : view->cards) {
                  inversions += grade_rank(a.grade) < grade_rank(b.grade) && a.power > b.power ? 1 : 0;
                }
              }
              AdvisorContext after = world.context();
              build_pack_recommendations(after, DraftLogEvent{DraftLogEvent::Pick{round, pick, world.event_name, {taken}, ""}});
              world.finish_refreshes();
            } else {
              taken = bot_pick(cards, pack, pools[seat], random);
            }
            pools[seat].push_back(taken);
            pack.erase(std::find(pack.begin(), pack.end(), taken));
          }
          // Packs pass left, then right, then left.
          if (round % 2 == 0) {
            std::rotate(packs_of.rbegin(), packs_of.rbegin() + 1, packs_of.rend());
          } else {
            std::rotate(packs_of.begin(), packs_of.begin() + 1, packs_of.end());
          }
        }
      }
    }
  }
  std::map<std::string, double> tiers;
  for (const auto& [id, power] : shown_power) tiers[tier(power)] += 1.0;
  const double observed = static_cast<double>(shown_power.size());
  state.counters["packs"] = packs;
  state.counters["top_within_1pt"] = packs > 0 ? hits / packs : 0;
  state.counters["mean_cost_pt"] = packs > 0 ? cost / packs : 0;
  state.counters["top_unrated"] = unrated_top;
  state.counters["basic_on_top"] = basic_on_top;
  for (const char* name : {"elite", "strong", "playable", "fringe"}) {
    state.counters[name] = observed > 0 ? tiers[name] / observed : 0;
  }
  state.counters["grade_inversions"] = inversions;
}

const bool registered = [] {
  const char* folder = std::getenv("QUOR_QUALITY_REPLIES");
  if (folder == nullptr || !std::filesystem::is_directory(folder)) return false;
  std::set<std::filesystem::path> replies;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("ratings_") && name.ends_with("_PremierDraft.json")) replies.insert(entry.path());
  }
  for (const std::filesystem::path& reply : replies) {
    const std::string name = reply.filename().string();
    const std::string set = name.substr(8, name.find('_', 8) - 8);
    benchmark::RegisterBenchmark(("BM_DraftAdviceQuality/" + set).c_str(), BM_DraftAdviceQuality, reply, set)
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
