# Runs the game window lookup's test on a virtual X server with no window manager.
# Skips (exit 77) only when those programs are not installed.
include(${CMAKE_CURRENT_LIST_DIR}/virtual_screen.cmake)

require_programs(timeout dbus-run-session xvfb-run Xvfb)

run_on_virtual_screen(TIMEOUT 60 COMMAND ${TEST} FAILURE "the game window lookup's test failed")
