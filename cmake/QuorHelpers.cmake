# quor_unity_build(<target> [SKIP <files...>])
# Compiles the target's files in batches, each batch as one file: the headers every file
# includes are read, and their templates instantiated and optimised, once per batch
# instead of once per file (the program's first build takes about a third of the CPU).
# A file whose file-local names clash with another's is compiled on its own (SKIP).
function(quor_unity_build target)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  if(NOT QUOR_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)
  foreach(file IN LISTS ARG_SKIP)
    set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# quor_library(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [UNITY_SKIP <files...>])
# Builds every .cpp file of the calling folder (not its sub-folders) into one
# static library, in unity batches (quor_unity_build; UNITY_SKIP: files compiled on
# their own). Public headers sit beside the sources and are included as
# "<subsystem>/<file>.h" from src/.
function(quor_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;UNITY_SKIP" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A subsystem whose folder has no sources yet is an interface library, so
    # the libraries that name it still link.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    set_property(GLOBAL APPEND PROPERTY QUOR_LIBRARIES ${target})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quor_unity_build(${target} SKIP ${ARG_UNITY_SKIP})
  set_property(GLOBAL APPEND PROPERTY QUOR_LIBRARIES ${target})
endfunction()

# quor_test_suite(<name> [DEPS <targets...>])
# One test executable per test folder: every *_test.cpp of the calling folder.
function(quor_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources} ${PROJECT_SOURCE_DIR}/tests/support/sanitizer/thread_sanitizer_options.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} quor_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUOR_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QUOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "QUOR_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
