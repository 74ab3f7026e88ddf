#pragma once

namespace quor::testing {

// Clicks the first pointer button at a point of the screen as a user would, through
// the X server's test extension. False when there is no display or no such extension.
bool click_on_screen(int x, int y);

}  // namespace quor::testing
