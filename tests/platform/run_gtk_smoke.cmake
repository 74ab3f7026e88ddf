# Runs the GUI smoke test under a virtual X server and a private session bus.
# Skips (exit 77) only when those programs are not installed.
foreach(tool timeout dbus-run-session xvfb-run Xvfb)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message("skipped: ${tool} is not installed (run scripts/setup.sh)")
    cmake_language(EXIT 77)
  endif()
endforeach()

# The leak check of the sanitizer build (other builds ignore these settings).
# Memory the system libraries keep until the process ends, none of it ours:
# fontconfig's configuration and match caches, JavaScriptCore's atom strings,
# the accessibility bridge's messages on the session bus, and what WebKit
# allocates while building a view and keeps after the view is finalized.
# Full stacks, so that a pattern can name a frame deep inside a library.
get_filename_component(out_dir "${SHOT}" DIRECTORY)
set(suppressions "${out_dir}/gtk_smoke.lsan")
file(WRITE "${suppressions}" "leak:libfontconfig.so\n"
                             "leak:JSC::JSGlobalObject::init\n"
                             "leak:libatk-bridge-2.0.so\n"
                             "leak:new_web_view\n")
foreach(variable ASAN_OPTIONS LSAN_OPTIONS)
  set(options_${variable} "$ENV{${variable}}")
  if(NOT options_${variable} STREQUAL "")
    string(APPEND options_${variable} ":")
  endif()
endforeach()
set(ENV{ASAN_OPTIONS} "${options_ASAN_OPTIONS}fast_unwind_on_malloc=0")
set(ENV{LSAN_OPTIONS} "${options_LSAN_OPTIONS}suppressions=${suppressions}")

execute_process(
  COMMAND timeout 120 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" ${SMOKE} ${SHOT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the GUI smoke test failed (${result})")
endif()
