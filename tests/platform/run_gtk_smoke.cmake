# Runs the GUI smoke test under a virtual X server and a private session bus.
# Skips (exit 77) only when those programs are not installed.
foreach(tool timeout dbus-run-session xvfb-run Xvfb)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message("skipped: ${tool} is not installed (run scripts/setup.sh)")
    cmake_language(EXIT 77)
  endif()
endforeach()
execute_process(
  COMMAND timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" ${SMOKE} ${SHOT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the GUI smoke test failed (${result})")
endif()
