#include "platform/game_window_match.h"

#include <gtest/gtest.h>

namespace quor::platform {
namespace {

TEST(GameWindowMatch, TableOfWindows) {
  struct Case {
    const char* what;
    WindowIdentity window;
    bool game;
  };
  const Case cases[] = {
      {"Wine: the file name as both parts", {"mtga.exe", "mtga.exe", "MTGA"}, true},
      {"the class alone, no title yet", {"mtga.exe", "mtga.exe", ""}, true},
      {"the class in capitals", {"MTGA.EXE", "Mtga.exe", ""}, true},
      {"only res_name names it", {"mtga.exe", "Wine", ""}, true},
      {"only res_class names it", {"explorer.exe", "MTGA.exe", ""}, true},
      {"the class without the suffix", {"MTGA", "MTGA", ""}, true},
      {"Proton's class for the game's app", {"steam_app_2141910", "steam_app_2141910", "MTGA"}, true},
      {"Proton's class for the app, no title", {"steam_app_2141910", "steam_app_2141910", ""}, true},
      {"the title on another Proton class", {"steam_app_0", "steam_app_0", "MTGA"}, true},
      {"the title in lower case on a Windows program", {"launcher.exe", "launcher.exe", "mtga"}, true},
      {"the title on a window with no class", {"", "", "MTGA"}, true},
      {"a file manager in a folder named MTGA", {"org.gnome.Nautilus", "Org.gnome.Nautilus", "MTGA"}, false},
      {"a terminal titled MTGA", {"xterm", "XTerm", "MTGA"}, false},
      {"another Windows program", {"notepad.exe", "notepad.exe", "Untitled - Notepad"}, false},
      {"a title that only starts with the name", {"mtga_launcher.exe", "mtga_launcher.exe", "MTGA Launcher"}, false},
      {"a class that only holds the name", {"mtga.exe.bak", "xmtga.exe", ""}, false},
      {"Proton's class for another app", {"steam_app_21419100", "steam_app_21419100", ""}, false},
      {"Quor's own badge layer", {"quor", "Quor", "Quor Draft Power"}, false},
      {"nothing at all", {"", "", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_game_window(c.window), c.game) << c.what;
  }
}

}  // namespace
}  // namespace quor::platform
