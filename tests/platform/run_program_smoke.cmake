# Runs the real program's GUI smoke test under a virtual X server and a private
# session bus, inside a network namespace of its own: the namespace has no network
# but its own (down) loopback, so no request the program makes leaves the machine.
# As root the namespace is made directly (unshare -n); otherwise through a user
# namespace (unshare -r -n). Skips (exit 77) when the programs are not installed or
# the machine allows no namespace, rather than run with the network reachable.
include(${CMAKE_CURRENT_LIST_DIR}/virtual_screen.cmake)

# DESKTOP names the desktop the test starts on the virtual screen: "openbox-xcompmgr"
# (a window manager and a compositing manager), "openbox" or "no-wm".
require_programs(timeout unshare dbus-run-session xvfb-run Xvfb xdotool import gzip)
if(DESKTOP MATCHES "^openbox")
  require_programs(openbox)
endif()
if(DESKTOP MATCHES "xcompmgr$")
  require_programs(xcompmgr)
endif()

private_network_wrapper(isolate)

file(MAKE_DIRECTORY "${OUT}")
# A whole recorded game, fed after the draft.
execute_process(COMMAND gzip -dc "${LOGS}/tabi-cat-room.log.gz" OUTPUT_FILE "${OUT}/game.log" RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "cannot unpack the recorded game")
endif()
suppress_system_library_leaks("${OUT}/program_smoke.lsan")

# PART names a check of its own instead of the whole run ("frames": no ghost frames).
set(part "")
if(DEFINED PART)
  set(part --${PART})
endif()
run_on_virtual_screen(TIMEOUT 170 WRAPPER ${isolate} COMMAND ${SMOKE} --desktop=${DESKTOP} --game=${OUT}/game.log ${part} ${QUOR} ${LOGS} ${OUT}
                      FAILURE "the program's GUI smoke test failed")
