#pragma once

// Fixed scales between letter grades, grade points, win-rate equivalents and rarity
// ranks, shared by the rating code and the draft advisor; and the form of a rating note.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::draft::ratings {

struct SupplementalRating;
struct SupplementalRatingEntry;

// Grade points of one of the thirteen letter grades "A+" to "F" (5.0 down to 1.0), after
// trimming Unicode white space and upper-casing ASCII letters; none for any other text.
std::optional<double> letter_grade_points(std::string_view grade);

// The win-rate equivalent, in per cent (43.0 to 66.0), of grade points: linear between
// the points of the letter grades. Values outside 1 to 5 are clamped; NaN gives 43.0.
double grade_points_to_win_rate(double points);

// Sort rank of a rarity word, lower first: mythic (or "mythic rare") 0, rare 1,
// uncommon 2, common 3, anything else 4. Trimmed, ASCII case ignored.
std::uint8_t parse_rarity(std::string_view rarity);

// Grade points of a provider rating: its score when it lies in 0 to 5, else the points
// of its letter grade, else none (the rating is unusable).
std::optional<double> supplemental_rating_points(const SupplementalRating& rating);
// The same for one loaded rating of a card.
std::optional<double> supplemental_rating_points(const SupplementalRatingEntry& entry);

// Rating note parts are joined by this separator: blank, middle dot, blank.
inline constexpr std::string_view kNoteSeparator = " \u00B7 ";

// The note made of `parts` (none when there are no parts).
std::optional<std::string> join_rating_note(const std::vector<std::string>& parts);

}  // namespace quor::draft::ratings
