# Runs one part of the calibration smoke test (PART: calibration or web-process) on a
# virtual screen with openbox and xcompmgr, on a private session bus, inside a network
# namespace of its own (as run_program_smoke.cmake does). Skips (exit 77) when the
# programs are not installed or the machine allows no namespace.
include(${CMAKE_CURRENT_LIST_DIR}/virtual_screen.cmake)

require_programs(timeout unshare dbus-run-session xvfb-run Xvfb xdotool openbox xcompmgr)

private_network_wrapper(isolate)

file(MAKE_DIRECTORY "${OUT}")
suppress_system_library_leaks("${OUT}/calibration_smoke.lsan")
run_on_virtual_screen(TIMEOUT 230 WRAPPER ${isolate} COMMAND ${SMOKE} --part=${PART} ${QUOR} ${LOGS} ${OUT}
                      FAILURE "the ${PART} smoke test failed")
