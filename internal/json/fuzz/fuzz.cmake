# The reader's libFuzzer target. It is built with clang (the fuzzing runtime
# and coverage instrumentation come with it) straight from the sources, and
# the json_fuzz test runs it for a few seconds. Without a working clang the
# test is not added.
if(NOT VELMORA_TESTS)
  return()
endif()

find_program(VELMORA_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
if(VELMORA_CLANGXX AND NOT DEFINED VELMORA_LIBFUZZER_WORKS)
  set(_probe ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe.cpp)
  file(WRITE ${_probe} "#include <cstddef>\n#include <cstdint>\n"
                       "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(COMMAND ${VELMORA_CLANGXX} -fsanitize=fuzzer ${_probe} -o ${CMAKE_CURRENT_BINARY_DIR}/fuzz_probe
                  RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
  if(_rc EQUAL 0)
    set(VELMORA_LIBFUZZER_WORKS ON CACHE BOOL "clang can link libFuzzer targets")
  else()
    set(VELMORA_LIBFUZZER_WORKS OFF CACHE BOOL "clang can link libFuzzer targets")
  endif()
endif()
if(NOT VELMORA_CLANGXX OR NOT VELMORA_LIBFUZZER_WORKS)
  message(STATUS "No clang with libFuzzer: the JSON fuzz test is skipped")
  return()
endif()

set(_root ${PROJECT_SOURCE_DIR})
set(_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/json_fuzz.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/value.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/numbers.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/reader.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/view.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/writer.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/decode.cpp
    ${_root}/internal/errs/errs.cpp
    ${_root}/internal/text/terminal.cpp)
file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.hpp
     ${_root}/internal/errs/*.hpp ${_root}/internal/text/*.hpp)
string(JOIN "|" _joined ${_sources})

set(_bin ${CMAKE_CURRENT_BINARY_DIR}/json_fuzz)
set(_log ${CMAKE_CURRENT_BINARY_DIR}/json_fuzz_build.log)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/json_fuzz.stamp
  COMMAND ${CMAKE_COMMAND} -DCXX=${VELMORA_CLANGXX} -DROOT=${_root} -DOUT=${_bin} -DLOG=${_log} -DSOURCES=${_joined}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/build.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/json_fuzz.stamp
  DEPENDS ${_sources} ${_headers} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/build.cmake
  COMMENT "Building the JSON reader fuzz target with clang"
  VERBATIM)
add_custom_target(json_fuzz ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/json_fuzz.stamp)

add_test(NAME json_fuzz
         COMMAND ${CMAKE_COMMAND} -DBIN=${_bin} -DLOG=${_log} -DCORPUS=${CMAKE_CURRENT_BINARY_DIR}/json_fuzz_corpus
                 -DSEEDS=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus -DARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run.cmake)
set_tests_properties(json_fuzz PROPERTIES TIMEOUT 120)
