# Runs the GUI smoke test under a virtual X server and a private session bus.
# Skips (exit 77) only when those programs are not installed.
include(${CMAKE_CURRENT_LIST_DIR}/virtual_screen.cmake)

require_programs(timeout dbus-run-session xvfb-run Xvfb)

get_filename_component(out_dir "${SHOT}" DIRECTORY)
suppress_system_library_leaks("${out_dir}/gtk_smoke.lsan")

run_on_virtual_screen(TIMEOUT 120 COMMAND ${SMOKE} ${SHOT} FAILURE "the GUI smoke test failed")
