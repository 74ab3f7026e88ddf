#pragma once
// Which top-level window is the game's. Under Wine and Proton the game's window carries
// the program's file name as its class ("mtga.exe", as res_name or res_class), Proton
// may name the class after the game's Steam app ("steam_app_2141910"), and its title is
// "MTGA". Pure: the X11 lookup reads the properties and asks this rule.
#include <string_view>

namespace quor::platform {

struct WindowIdentity {
  std::string_view res_name;   // WM_CLASS, first part
  std::string_view res_class;  // WM_CLASS, second part
  std::string_view title;      // _NET_WM_NAME, else WM_NAME
};

// Whether the window is the game's: its class names the game (either part, any case),
// or its title is the game's (any case) on a window that a Windows program made (a
// class ending in ".exe", a Proton class, or none), so that a file manager showing a
// folder named "MTGA" is not taken for the game.
bool is_game_window(const WindowIdentity& window);
// Whether a later title could still make the window the game's (its class is one a
// Windows program's window has): a lookup need not read the others again.
bool title_could_make_it_the_game(const WindowIdentity& window);

}  // namespace quor::platform
