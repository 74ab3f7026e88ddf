#include "draft/power/scorer_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/unicode.h"

namespace quor::draft::power::detail {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `text` without leading Unicode white space.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = util::trim_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// Keeps the largest value offered; nothing offered reads as 0.
class Best {
 public:
  void offer(double value) {
    if (!found_ || value > best_) best_ = value;
    found_ = true;
  }
  double value() const { return found_ ? best_ : 0.0; }

 private:
  bool found_ = false;
  double best_ = 0.0;
};

// The decimal exponent of the first non-zero digit of an unsigned decimal lexeme.
long leading_decimal_exponent(std::string_view lexeme) {
  const std::size_t exponent_at = lexeme.find_first_of("eE");
  long exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = lexeme.substr(exponent_at + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = lexeme.substr(0, exponent_at);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first_nonzero = mantissa.find_first_of("123456789");
  const long position = static_cast<long>(first_nonzero);
  const long integer_digits = static_cast<long>(point);
  return exponent + (position < integer_digits ? integer_digits - position - 1 : integer_digits - position);
}

}  // namespace

std::optional<double> parse_body_number(std::string_view text) {
  text = util::trim_white_space(text);
  if (text.empty() || text.find_first_of("*Xx") != std::string_view::npos) return std::nullopt;

  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Digits with an optional point and fraction (at least one digit), then an optional exponent.
  std::size_t i = 0;
  std::size_t digit_count = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digit_count;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digit_count;
  }
  if (digit_count == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too small rounds to zero (finite); too large is not a usable number.
    if (leading_decimal_exponent(text) >= 0) return std::nullopt;
    value = 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

OracleSentences::OracleSentences(std::string_view prepared_text) : text_(prepared_text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= prepared_text.size(); ++i) {
    if (i < prepared_text.size() && prepared_text[i] != '\n' && prepared_text[i] != '.' && prepared_text[i] != ';') {
      continue;
    }
    const std::string_view piece = util::trim_white_space(prepared_text.substr(start, i - start));
    if (!piece.empty()) sentences_.push_back({piece, is_conditional_sentence(piece)});
    start = i + 1;
  }
}

bool is_conditional_sentence(std::string_view sentence) {
  sentence = trim_start(sentence);
  if (sentence.starts_with("if ") || contains(sentence, ", if ") || sentence.starts_with("whenever ")) return true;
  return sentence.starts_with("when ") && !sentence.starts_with("when this enters") &&
         !sentence.starts_with("when this creature enters");
}

double score_targeted_removal(const OracleSentences& oracle, const RemovalSettings& settings) {
  Best best;
  for (const auto& [sentence, conditional] : oracle.sentences()) {
    if (conditional) continue;
    std::size_t at = sentence.find("destroy target creature");
    if (at == std::string_view::npos) at = sentence.find("exile target creature");
    if (at == std::string_view::npos && contains(sentence, "deal")) at = sentence.find("damage to target creature");
    if (at == std::string_view::npos) continue;
    const std::string_view rest = sentence.substr(at);
    if (contains(rest, "target creature you control")) continue;
    const bool qualified =
        contains(rest, "with mana value") || contains(rest, "with power") || contains(rest, "with toughness");
    best.offer(qualified ? settings.qualified : settings.unconditional);
  }
  return best.value();
}

double score_card_advantage(const OracleSentences& oracle, const AdvantageSettings& settings) {
  Best best;
  for (const auto& [sentence, conditional] : oracle.sentences()) {
    if (conditional) continue;
    if (contains(sentence, "opponent") || contains(sentence, "discard a card") ||
        contains(sentence, "if you control") || contains(sentence, "if you have") || contains(sentence, "as long as")) {
      continue;
    }
    if (contains(sentence, "draw three cards")) {
      best.offer(settings.draw_three);
    } else if (contains(sentence, "draw two cards")) {
      best.offer(settings.draw_two);
    } else if (contains(sentence, "draw a card")) {
      best.offer(settings.draw_one);
    }
  }
  return best.value();
}

double score_token_material(const OracleSentences& oracle, const MaterialSettings& settings) {
  Best best;
  for (const auto& [sentence, conditional] : oracle.sentences()) {
    if (conditional || contains(sentence, "opponent")) continue;
    if (!contains(sentence, "create") || !contains(sentence, "token")) continue;
    const bool several = contains(sentence, "two") || contains(sentence, "three");
    const double value = several ? settings.token * settings.multi_token_count : settings.token;
    best.offer(std::min(value, settings.cap));
  }
  return best.value();
}

bool is_narrow(const OracleSentences& oracle) {
  if (std::ranges::any_of(oracle.sentences(), &Sentence::conditional)) return true;
  const std::string_view text = oracle.text();
  return contains(text, "if you control") || contains(text, "if you have") || contains(text, "as long as") ||
         contains(text, "unless you");
}

}  // namespace quor::draft::power::detail
