#include "cards/card_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "util/ascii_text.h"
#include "util/unicode.h"

namespace quor::cards {
namespace {

using namespace std::string_view_literals;

constexpr std::array kSynergyKeywords = {"landfall"sv, "survival"sv, "amass"sv, "storied"sv};
constexpr std::array kEvasionPhrases = {"flying"sv, "menace"sv, "trample"sv, "unblockable"sv};
constexpr std::string_view kColorLetters = "WUBRG";
constexpr std::size_t kMaxRoleTags = 2;

bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  for (std::string_view phrase : phrases) {
    if (contains(text, phrase)) {
      return true;
    }
  }
  return false;
}

// The text that the role and synergy tests read: the rules text, one blank, then the
// keywords joined by blanks (so an empty keyword list leaves a trailing blank).
std::string rules_and_keywords(const CardReviewFact& fact) {
  std::string text = fact.oracle_text;
  text += ' ';
  for (std::size_t i = 0; i < fact.keywords.size(); ++i) {
    if (i > 0) {
      text += ' ';
    }
    text += fact.keywords[i];
  }
  return text;
}

void append_synergy_tags(std::string_view lowered_text, std::vector<std::string>& tags) {
  for (std::string_view keyword : kSynergyKeywords) {
    if (contains(lowered_text, keyword)) {
      tags.push_back(std::string(keyword) + " synergy");
    }
  }
}

// The value of one brace symbol's content: its leading decimal digits, else 0 for a
// lone X and 1 for anything else.
float mana_symbol_value(std::string_view content) {
  std::size_t digits = 0;
  while (digits < content.size() && content[digits] >= '0' && content[digits] <= '9') {
    ++digits;
  }
  if (digits > 0) {
    float value = 0.0f;
    for (char digit : content.substr(0, digits)) {
      value = value * 10.0f + static_cast<float>(digit - '0');
    }
    return value;
  }
  if (content == "x" || content == "X") {
    return 0.0f;
  }
  return 1.0f;
}

// The lines of `text` that mention "add" (ASCII letters lower-cased), joined by blanks.
// Lines end at a line feed; a carriage return just before it is not part of the line.
std::string mana_ability_lines(std::string_view text) {
  std::string joined;
  bool first = true;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (contains(util::to_lower_ascii(line), "add")) {
      if (!first) {
        joined += ' ';
      }
      joined += line;
      first = false;
    }
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return joined;
}

char32_t code_point_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }
char32_t code_point_at(std::u32string_view text, std::size_t at) { return text[at]; }

bool parts_words(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');  // the ASCII part of White_Space
  return util::is_white_space(c);
}

// True when the code points of `text` hold `type` as a word (words parted by Unicode white
// space, ASCII letters compared in either case) before any lone hyphen, which parts the
// types from the subtypes as rating exports write them. Words are compared in place.
template <class Text>
bool type_words_include(Text text, std::string_view type) {
  const auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; };
  const auto word_is = [&](std::size_t begin, std::size_t end, std::string_view wanted) {
    if (end - begin != wanted.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (lower(code_point_at(text, begin + i)) != lower(static_cast<unsigned char>(wanted[i]))) return false;
    }
    return true;
  };
  std::size_t begin = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && !parts_words(code_point_at(text, at))) continue;
    if (at < text.size() && word_is(begin, at, "-")) return false;
    if (word_is(begin, at, type)) return true;
    begin = at + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> card_role_tags(const CardReviewFact& fact, bool allow_combat_trick) {
  const std::string text = util::to_lower_unicode(rules_and_keywords(fact));
  std::vector<std::string> tags;
  if (contains(text, "destroy target") || contains(text, "exile target") ||
      (contains(text, "deals ") && contains(text, "damage to target")) || contains(text, "-x/-x")) {
    tags.emplace_back("removal");
  }
  if (contains(text, "draw a card") || contains(text, "draw two") || contains(text, "draw three")) {
    tags.emplace_back("card advantage");
  }
  if (contains(text, "return target") && contains(text, "graveyard")) {
    tags.emplace_back("recursion");
  }
  if (contains(text, "search your library for a land") || contains(text, "add {")) {
    tags.emplace_back("ramp / fixing");
  }
  if (contains(text, "counter target spell")) {
    tags.emplace_back("countermagic");
  }
  if (allow_combat_trick && contains(text, "target creature") && contains(text, "gets +")) {
    tags.emplace_back("combat trick");
  }
  if (contains_any(text, kEvasionPhrases)) {
    tags.emplace_back("evasion / pressure");
  }
  append_synergy_tags(text, tags);
  if (tags.size() > kMaxRoleTags) {
    tags.resize(kMaxRoleTags);
  }
  return tags;
}

std::vector<std::string> card_synergy_tags(const CardReviewFact& fact) {
  std::vector<std::string> tags;
  append_synergy_tags(util::to_lower_ascii(rules_and_keywords(fact)), tags);
  return tags;
}

bool is_synergy_payoff(const CardReviewFact& fact) {
  const std::string text = util::to_lower_ascii(fact.oracle_text);
  return contains(text, "whenever") || contains(text, "for each") || contains(text, "you control");
}

float mana_value_from_cost(std::string_view mana_cost) {
  std::string_view front = mana_cost.substr(0, mana_cost.find("//"));
  std::size_t brace = front.find('{');
  float total = 0.0f;
  while (brace != std::string_view::npos) {
    std::string_view rest = front.substr(brace + 1);
    std::size_t next_brace = rest.find('{');
    std::string_view piece = rest.substr(0, next_brace);
    total += mana_symbol_value(piece.substr(0, piece.find('}')));
    brace = next_brace == std::string_view::npos ? next_brace : brace + 1 + next_brace;
  }
  return total;
}

float curve_mana_value(std::string_view name, std::string_view mana_cost, float mana_value) {
  constexpr std::string_view kHalves = " // ";
  const std::size_t cost_split = mana_cost.find(kHalves);
  if (name.find(kHalves) == std::string_view::npos || cost_split == std::string_view::npos) {
    return mana_value;
  }
  float cheapest = mana_value;
  for (std::string_view half : {mana_cost.substr(0, cost_split), mana_cost.substr(cost_split + kHalves.size())}) {
    if (has_mana_symbols(half)) {
      cheapest = std::min(cheapest, mana_value_from_cost(half));
    }
  }
  return cheapest;
}

bool front_face_has_type(std::string_view type_line, std::string_view type) {
  std::string_view front = type_line.substr(0, type_line.find(" // "));
  front = front.substr(0, front.find("\xE2\x80\x94"));  // U+2014 em dash
  const bool ascii = std::all_of(front.begin(), front.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    return type_words_include(front, type);  // nearly every type line: no decoding needed
  }
  return type_words_include(std::u32string_view(util::decode_utf8(front)), type);
}

ColorSet color_set_of(std::string_view letters) {
  ColorSet colors = 0;
  for (char letter : letters) {
    if (const std::size_t at = kColorLetters.find(letter); at != std::string_view::npos) {
      colors |= static_cast<ColorSet>(1u << at);
    }
  }
  return colors;
}

uint32_t castable_color_sets(std::string_view mana_cost) {
  uint32_t castable = ~uint32_t{0};
  for (std::size_t open = mana_cost.find('{'); open != std::string_view::npos; open = mana_cost.find('{', open + 1)) {
    std::string_view symbol = mana_cost.substr(open + 1);
    symbol = symbol.substr(0, symbol.find('}'));
    // The colours any of which pays the symbol; none when a part needs no colour at all.
    ColorSet paying = 0;
    bool needs_a_color = true;
    while (needs_a_color) {
      const std::size_t slash = symbol.find('/');
      const std::string_view part = symbol.substr(0, slash);
      // Only a lone colour letter asks for mana of that colour.
      if (part.size() == 1 && contains(kColorLetters, part)) {
        paying |= color_set_of(part);
      } else {
        needs_a_color = false;
      }
      if (slash == std::string_view::npos) {
        break;
      }
      symbol.remove_prefix(slash + 1);
    }
    if (!needs_a_color) {
      continue;
    }
    for (std::size_t set = 0; set < kColorSetCount; ++set) {
      if ((set & paying) == 0) {
        castable &= ~(uint32_t{1} << set);
      }
    }
  }
  return castable;
}

bool cost_payable_with(std::string_view mana_cost, std::string_view letters) {
  return (castable_color_sets(mana_cost) >> color_set_of(letters) & 1u) != 0;
}

bool has_mana_symbols(std::string_view mana_cost) { return contains(mana_cost, "{"); }

std::vector<char> produced_mana_colors(const BuildCardView& card, const ReviewFactMap& facts) {
  if (!card.is_land) {
    return {};
  }
  auto fact = facts.find(card_name_key(card.name));
  if (fact == facts.end()) {
    return {};
  }
  const std::string lines = mana_ability_lines(fact->second.oracle_text);
  if (contains(util::to_lower_ascii(lines), "any color")) {
    return {kColorLetters.begin(), kColorLetters.end()};
  }
  std::vector<char> colors;
  for (char letter : kColorLetters) {
    const char symbol[] = {'{', letter, '}', '\0'};
    if (contains(lines, symbol)) {
      colors.push_back(letter);
    }
  }
  return colors;
}

namespace {

// Lower-cased per Unicode; ASCII text, nearly every name and type line, without decoding.
std::string lower_case(std::string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? util::to_lower_ascii(text) : util::to_lower_unicode(text);
}

}  // namespace

std::string basic_land_colors(std::string_view name, std::string_view type_line) {
  std::string text = lower_case(name);
  text += ' ';
  text += lower_case(type_line);
  constexpr std::array<std::pair<std::string_view, char>, 5> kBasicTypes = {{
      {"plains", 'W'}, {"island", 'U'}, {"swamp", 'B'}, {"mountain", 'R'}, {"forest", 'G'},
  }};
  std::string colors;
  for (const auto& [land_type, letter] : kBasicTypes) {
    if (contains(text, land_type)) {
      colors += letter;
    }
  }
  return colors;
}

std::string card_color_text(std::span<const std::string> colors, std::string_view name, std::string_view type_line) {
  std::string letters;
  for (const std::string& color : colors) {
    letters += color;
  }
  return letters.empty() ? basic_land_colors(name, type_line) : letters;
}

bool needs_review_fact(std::string_view name, const ReviewFactMap& facts) {
  auto fact = facts.find(card_name_key(name));
  return fact == facts.end() || fact->second.schema_version == 0;
}

bool needs_image_enrichment(const ImageEnrichmentFields& card) {
  if (!card.has_image || !card.has_art_crop) {
    return true;
  }
  return util::trim_white_space(card.mana_cost).empty() && !contains(card.type_line, "Land");
}

std::string card_name_key(std::string_view name) {
  const std::string_view front = name.substr(0, name.find("//"));
  std::string key;
  // Nearly every name is ASCII, whose letters and digits are the only alphanumerics there:
  // read in place, without decoding. This runs for every card many times a pick.
  if (std::all_of(front.begin(), front.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    // Written through a pointer: a push_back per byte costs more than the rest.
    key.resize(front.size());
    char* out = key.data();
    for (const char c : front) {
      if (c >= 'A' && c <= 'Z') *out++ = static_cast<char>(c + ('a' - 'A'));
      else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) *out++ = c;
    }
    key.resize(static_cast<std::size_t>(out - key.data()));
    return key;
  }
  for (char32_t code_point : util::decode_utf8(front)) {
    if (util::is_alphanumeric(code_point)) {
      util::append_lower_case(key, code_point);
    }
  }
  return key;
}

}  // namespace quor::cards
