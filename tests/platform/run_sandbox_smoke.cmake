# Runs the sandbox smoke test under a virtual X server and a private session bus, in a
# network namespace of its own. Skips (exit 77) when those programs are not installed,
# or when bubblewrap cannot make namespaces on this machine.
include(${CMAKE_CURRENT_LIST_DIR}/virtual_screen.cmake)

require_programs(timeout dbus-run-session xvfb-run Xvfb bwrap xdg-dbus-proxy)
private_network_wrapper(isolate)
suppress_system_library_leaks("${OUT}.lsan")

execute_process(
  COMMAND timeout 400 ${isolate} dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" ${SMOKE}
  RESULT_VARIABLE result)
if(result EQUAL 77)
  cmake_language(EXIT 77)
elseif(NOT result EQUAL 0)
  message(FATAL_ERROR "the sandbox smoke test failed (${result})")
endif()
