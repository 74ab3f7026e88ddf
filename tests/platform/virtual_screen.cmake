# What the GUI smoke runners share (included by run_*_smoke.cmake, which run as
# cmake -P): a program run under a virtual X server and a private session bus, with
# the leak check of the sanitizer builds told about the system libraries.

# Skips the test (exit 77) when one of the programs is not installed.
function(require_programs)
  foreach(tool IN LISTS ARGN)
    find_program(found_${tool} ${tool})
    if(NOT found_${tool})
      message("skipped: ${tool} is not installed (run scripts/setup.sh)")
      cmake_language(EXIT 77)
    endif()
  endforeach()
endfunction()

# Sets `variable` to the command that runs a program in a network namespace of its own:
# no network but its own (down) loopback, so no request leaves the machine. As root the
# namespace is made directly (unshare -n); otherwise through a user namespace (unshare
# -r -n). Skips the test (exit 77) when the machine allows neither, rather than run with
# the network reachable.
function(private_network_wrapper variable)
  foreach(candidate "-n" "-r;-n")
    execute_process(COMMAND unshare ${candidate} true RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(made EQUAL 0)
      set(${variable} unshare ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message("skipped: this machine allows no private network namespace (unshare -n), so the program could reach the network")
  cmake_language(EXIT 77)
endfunction()

# The leak check of the sanitizer build (other builds ignore these settings), with its
# suppressions written to the file given. Memory the system libraries keep until the
# process ends, none of it ours: fontconfig's configuration and match caches,
# JavaScriptCore's atom strings, the accessibility bridge's messages on the session
# bus, and what WebKit's JavaScript engine allocates (its own allocator, called by
# WebKit while it builds a view) and keeps. The patterns name the libraries' frames,
# never ours: a web view Quor leaks is itself allocated by GObject, not by the
# JavaScript engine, so it is still reported. Full stacks, so that a pattern can name
# a frame deep inside a library.
function(suppress_system_library_leaks suppressions)
  file(WRITE "${suppressions}" "leak:libfontconfig.so\n"
                               "leak:JSC::JSGlobalObject::init\n"
                               "leak:libatk-bridge-2.0.so\n"
                               "leak:libjavascriptcoregtk-4.1.so\n")
  foreach(variable ASAN_OPTIONS LSAN_OPTIONS)
    set(options_${variable} "$ENV{${variable}}")
    if(NOT options_${variable} STREQUAL "")
      string(APPEND options_${variable} ":")
    endif()
  endforeach()
  set(ENV{ASAN_OPTIONS} "${options_ASAN_OPTIONS}fast_unwind_on_malloc=0")
  set(ENV{LSAN_OPTIONS} "${options_LSAN_OPTIONS}suppressions=${suppressions}")
endfunction()

# run_on_virtual_screen(TIMEOUT seconds [WRAPPER command...] COMMAND program args...
#                       FAILURE text)
# Runs the program under a private session bus and a virtual X server (inside the
# wrapper, when given), stopped after the seconds given; fails with the text and the
# exit code unless it ends with 0.
function(run_on_virtual_screen)
  cmake_parse_arguments(PARSE_ARGV 0 run "" "TIMEOUT;FAILURE" "WRAPPER;COMMAND")
  execute_process(
    COMMAND timeout ${run_TIMEOUT} ${run_WRAPPER} dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24"
            ${run_COMMAND}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${run_FAILURE} (${result})")
  endif()
endfunction()
