# Runs the page asset generator twice, with the files listed in opposite orders,
# and fails unless both outputs are the same byte for byte.
#   cmake -DGENERATOR=<embed_assets> -DPAGES=<page folder> -DWORK=<scratch folder> -P generator_is_deterministic.cmake
file(GLOB_RECURSE files RELATIVE ${PAGES} ${PAGES}/*)
list(FILTER files EXCLUDE REGEX "(\\.cpp|\\.h|CMakeLists\\.txt)$")
list(SORT files)
set(reversed ${files})
list(REVERSE reversed)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${GENERATOR} ${WORK}/first.cpp ${PAGES} ${files} RESULT_VARIABLE first)
execute_process(COMMAND ${GENERATOR} ${WORK}/second.cpp ${PAGES} ${reversed} RESULT_VARIABLE second)
if(NOT first EQUAL 0 OR NOT second EQUAL 0)
  message(FATAL_ERROR "the generator failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/first.cpp ${WORK}/second.cpp RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "two runs of the generator gave different tables")
endif()
