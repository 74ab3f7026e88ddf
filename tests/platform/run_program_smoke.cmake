# Runs the real program's GUI smoke test under a virtual X server and a private
# session bus, inside a network namespace of its own: the namespace has no network
# but its own (down) loopback, so no request the program makes leaves the machine.
# As root the namespace is made directly (unshare -n); otherwise through a user
# namespace (unshare -r -n). Skips (exit 77) when the programs are not installed or
# the machine allows no namespace, rather than run with the network reachable.
foreach(tool timeout unshare dbus-run-session xvfb-run Xvfb)
  find_program(found_${tool} ${tool})
  if(NOT found_${tool})
    message("skipped: ${tool} is not installed (run scripts/setup.sh)")
    cmake_language(EXIT 77)
  endif()
endforeach()

set(isolate "")
foreach(candidate "-n" "-r;-n")
  execute_process(COMMAND unshare ${candidate} true RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(made EQUAL 0)
    set(isolate unshare ${candidate})
    break()
  endif()
endforeach()
if(NOT isolate)
  message("skipped: this machine allows no private network namespace (unshare -n), so the program could reach the network")
  cmake_language(EXIT 77)
endif()

# The sanitizer builds: the same library leaks as the platform's own smoke test.
set(suppressions "${OUT}/program_smoke.lsan")
file(MAKE_DIRECTORY "${OUT}")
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
  COMMAND timeout 170 ${isolate} dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24"
          ${SMOKE} ${QUOR} ${LOGS} ${OUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the program's GUI smoke test failed (${result})")
endif()
