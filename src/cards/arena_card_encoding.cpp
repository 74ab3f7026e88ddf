#include "cards/arena_card_encoding.h"

#include <charconv>
#include <vector>

#include "util/ascii_text.h"

namespace quor::cards {
namespace {

bool is_mana_letter(char c) {
  return c == 'W' || c == 'U' || c == 'B' || c == 'R' || c == 'G' || c == 'C';
}

bool is_single_mana_letter(std::string_view part) { return part.size() == 1 && is_mana_letter(part[0]); }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The mana value that a hybrid symbol's inner parts add, or none for an unsupported shape.
std::optional<float> hybrid_value(const std::vector<std::string_view>& parts) {
  if (parts.size() == 2) {
    if (parts[0] == "2" && is_single_mana_letter(parts[1])) return 2.0f;
    if (is_single_mana_letter(parts[0]) && (is_single_mana_letter(parts[1]) || parts[1] == "P")) return 1.0f;
  }
  if (parts.size() == 3 && is_single_mana_letter(parts[0]) && is_single_mana_letter(parts[1]) && parts[2] == "P") {
    return 1.0f;
  }
  return std::nullopt;
}

}  // namespace

Result<ManaCost> decode_arena_mana_text(std::string_view text) {
  ManaCost cost;
  if (text.empty()) return cost;
  if (text[0] != 'o') return fail("unsupported Arena mana encoding " + std::string(text));
  auto symbols = split(text.substr(1), 'o');
  for (std::string_view symbol : symbols) {
    float adds;
    std::string_view brace_body = symbol;
    if (symbol.empty()) {
      return fail("unsupported empty Arena mana symbol in " + std::string(text));
    } else if (util::all_ascii_digits(symbol)) {
      uint32_t value = 0;
      auto [end, error] = std::from_chars(symbol.data(), symbol.data() + symbol.size(), value);
      if (error != std::errc() || end != symbol.data() + symbol.size()) {
        return fail("unsupported Arena generic mana symbol " + std::string(symbol));
      }
      adds = static_cast<float>(value);
    } else if (is_single_mana_letter(symbol)) {
      adds = 1.0f;
    } else if (symbol == "X") {
      adds = 0.0f;
    } else if (symbol.size() >= 2 && symbol.front() == '(' && symbol.back() == ')') {
      brace_body = symbol.substr(1, symbol.size() - 2);
      auto value = hybrid_value(split(brace_body, '/'));
      if (!value) return fail("unsupported Arena hybrid mana symbol " + std::string(symbol));
      adds = *value;
    } else {
      return fail("unsupported Arena mana symbol " + std::string(symbol));
    }
    cost.text += '{';
    cost.text += brace_body;
    cost.text += '}';
    cost.mana_value += adds;
  }
  return cost;
}

Result<std::string> decode_arena_colors(std::string_view codes) {
  static constexpr char kLetters[] = {'W', 'U', 'B', 'R', 'G'};
  std::string letters;
  if (codes.empty()) return letters;
  bool seen[5] = {};
  for (std::string_view code : split(codes, ',')) {
    if (code.size() != 1 || code[0] < '1' || code[0] > '5') {
      return fail("unsupported Arena color encoding " + std::string(codes));
    }
    int index = code[0] - '1';
    if (seen[index]) return fail("duplicate Arena color encoding " + std::string(codes));
    seen[index] = true;
    letters += kLetters[index];
  }
  return letters;
}

Result<std::string> decode_arena_rarity(int64_t code) {
  switch (code) {
    case 1:
    case 2: return std::string("common");
    case 3: return std::string("uncommon");
    case 4: return std::string("rare");
    case 5: return std::string("mythic");
    default: return fail("unsupported Arena rarity " + std::to_string(code));
  }
}

std::string arena_type_line(std::string_view type_text, const std::optional<std::string>& subtype_text) {
  std::string line(type_text);
  if (subtype_text) {
    line += " \xE2\x80\x94 ";  // em dash
    line += *subtype_text;
  }
  return line;
}

}  // namespace quor::cards
