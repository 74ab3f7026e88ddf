#include "platform/game_window_match.h"

#include <algorithm>
#include <array>

namespace quor::platform {
namespace {

constexpr std::string_view kGameTitle = "MTGA";
constexpr std::array<std::string_view, 3> kGameClasses = {"mtga.exe", "mtga", "steam_app_2141910"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text_any_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool ends_with_any_case(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && same_text_any_case(text.substr(text.size() - tail.size()), tail);
}

bool names_the_game(std::string_view part) {
  return std::ranges::any_of(kGameClasses, [part](std::string_view name) { return same_text_any_case(part, name); });
}

// A class that Wine or Proton gives a Windows program's window, or none at all.
bool windows_program_class(std::string_view part) {
  return part.empty() || ends_with_any_case(part, ".exe") ||
         (part.size() > 10 && same_text_any_case(part.substr(0, 10), "steam_app_"));
}

}  // namespace

bool is_game_window(const WindowIdentity& window) {
  if (names_the_game(window.res_name) || names_the_game(window.res_class)) return true;
  if (!same_text_any_case(window.title, kGameTitle)) return false;
  return title_could_make_it_the_game(window);
}

bool title_could_make_it_the_game(const WindowIdentity& window) {
  return windows_program_class(window.res_name) && windows_program_class(window.res_class);
}

}  // namespace quor::platform
