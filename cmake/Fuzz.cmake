# libFuzzer targets. Each is built with clang straight from its sources and
# the sources of the project libraries it uses (the fuzzing runtime and
# coverage instrumentation come with clang), and runs for a few seconds as a
# test. Without a clang that links libFuzzer the tests are left out.
if(VELMORA_TESTS)
  find_program(VELMORA_CLANGXX NAMES clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14)
  if(VELMORA_CLANGXX AND NOT DEFINED VELMORA_LIBFUZZER_WORKS)
    set(_probe ${CMAKE_BINARY_DIR}/fuzz_probe.cpp)
    file(WRITE ${_probe} "#include <cstddef>\n#include <cstdint>\n"
                         "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    execute_process(COMMAND ${VELMORA_CLANGXX} -fsanitize=fuzzer ${_probe} -o ${CMAKE_BINARY_DIR}/fuzz_probe
                    RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(_rc EQUAL 0)
      set(VELMORA_LIBFUZZER_WORKS ON CACHE BOOL "clang can link libFuzzer targets")
    else()
      set(VELMORA_LIBFUZZER_WORKS OFF CACHE BOOL "clang can link libFuzzer targets")
    endif()
  endif()
endif()

# velmora_fuzz_target(<name> MAIN <file> LIBS <project libraries...> [LINK <flags...>] SEEDS <dir>)
# builds <name> in the current binary folder and adds the test <name>. The
# libraries' sources are gathered once every target is defined.
function(velmora_fuzz_target name)
  if(NOT VELMORA_TESTS)
    return()
  endif()
  if(NOT VELMORA_CLANGXX OR NOT VELMORA_LIBFUZZER_WORKS)
    message(STATUS "No clang with libFuzzer: the ${name} test is skipped")
    return()
  endif()
  cmake_parse_arguments(F "" "MAIN;SEEDS" "LIBS;LINK" ${ARGN})
  get_filename_component(_main ${F_MAIN} ABSOLUTE)
  get_filename_component(_seeds ${F_SEEDS} ABSOLUTE)
  string(JOIN "|" _libs ${F_LIBS})
  string(JOIN "|" _link ${F_LINK})
  # Deferred arguments are read when the call runs: spell the values out now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _velmora_fuzz_add
                 [[${name}]] [[${CMAKE_CURRENT_BINARY_DIR}]] [[${_main}]] [[${_seeds}]] [[${_libs}]] [[${_link}]])")
endfunction()

# The sources of the given libraries and of the project libraries they link.
function(_velmora_fuzz_sources out)
  set(_queue ${ARGN})
  set(_seen)
  set(_sources)
  while(_queue)
    list(POP_FRONT _queue _t)
    if(NOT TARGET ${_t} OR _t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_type ${_t} TYPE)
    get_target_property(_imported ${_t} IMPORTED)
    if(NOT _type STREQUAL "STATIC_LIBRARY" OR _imported)
      continue()
    endif()
    get_target_property(_dir ${_t} SOURCE_DIR)
    get_target_property(_srcs ${_t} SOURCES)
    foreach(_s IN LISTS _srcs)
      if(NOT IS_ABSOLUTE ${_s})
        set(_s ${_dir}/${_s})
      endif()
      list(APPEND _sources ${_s})
    endforeach()
    get_target_property(_libs ${_t} LINK_LIBRARIES)
    if(_libs)
      list(APPEND _queue ${_libs})
    endif()
  endwhile()
  set(${out} ${_sources} PARENT_SCOPE)
endfunction()

function(_velmora_fuzz_add name bindir main seeds libs link)
  string(REPLACE "|" ";" libs "${libs}")
  _velmora_fuzz_sources(_lib_sources ${libs})
  set(_sources ${main} ${_lib_sources})
  set(_headers)
  foreach(_src IN LISTS _sources)
    get_filename_component(_folder ${_src} DIRECTORY)
    file(GLOB _h ${_folder}/*.hpp)
    list(APPEND _headers ${_h})
  endforeach()
  list(REMOVE_DUPLICATES _headers)
  set(_dir ${PROJECT_SOURCE_DIR}/cmake/fuzz)
  set(_bin ${bindir}/${name})
  set(_log ${bindir}/${name}_build.log)
  set(_stamp ${bindir}/${name}.stamp)
  string(JOIN "|" _joined ${_sources})
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DCXX=${VELMORA_CLANGXX} -DROOT=${PROJECT_SOURCE_DIR} -DNAME=${name} -DOUT=${_bin}
            -DLOG=${_log} -DSOURCES=${_joined} -DLINK=${link} -P ${_dir}/build.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_sources} ${_headers} ${_dir}/build.cmake
    COMMENT "Building the ${name} fuzz target with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${_stamp})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DBIN=${_bin} -DLOG=${_log} -DCORPUS=${bindir}/${name}_corpus -DSEEDS=${seeds}
                   -DARTIFACTS=${bindir} -P ${_dir}/run.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
