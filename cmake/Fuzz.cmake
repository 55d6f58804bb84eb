# libFuzzer targets. They are built with clang (the fuzzing runtime and
# coverage instrumentation come with it) from their own main and the sources
# of the project libraries they use. Each source is compiled once into an
# instrumented object, whichever targets share it, and the objects build in
# parallel with the rest of the project; each target then runs for a few
# seconds as a test. Without a clang that links libFuzzer the tests are left
# out. Line tables are all the sanitizers' reports need of debug information.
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

# The instrumented object of one source, defined on first use (every target
# that links it is defined in the same folder, so the rule is written once).
function(_velmora_fuzz_object src out)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${src})
  set(_obj ${CMAKE_BINARY_DIR}/fuzz/${_rel}.o)
  get_property(_known GLOBAL PROPERTY VELMORA_FUZZ_OBJECTS)
  if(NOT _obj IN_LIST _known)
    set(_launcher)
    if(CCACHE_PROGRAM)
      # Depend mode, as for the other sources (see the top CMakeLists.txt).
      set(_launcher env CCACHE_DEPEND=true ${CCACHE_PROGRAM})
    endif()
    get_filename_component(_objdir ${_obj} DIRECTORY)
    file(MAKE_DIRECTORY ${_objdir})
    add_custom_command(
      OUTPUT ${_obj}
      COMMAND ${CMAKE_COMMAND} -DOBJ=${_obj} -DSRC=${src} -P ${PROJECT_SOURCE_DIR}/cmake/fuzz/compile.cmake --
              ${_launcher} ${VELMORA_CLANGXX} -std=c++2b -O1 -gline-tables-only -fsanitize=fuzzer-no-link,address,undefined
              -fno-sanitize-recover=undefined -I${PROJECT_SOURCE_DIR}
              -include ${PROJECT_SOURCE_DIR}/internal/json/fuzz/expected_compat.hpp
              -MD -MF ${_obj}.d -c ${src} -o ${_obj}
      DEPENDS ${src} ${PROJECT_SOURCE_DIR}/cmake/fuzz/compile.cmake
      DEPFILE ${_obj}.d
      COMMENT "Building the fuzzing object ${_rel}.o with clang"
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_OBJECTS ${_obj})
  endif()
  set(${out} ${_obj} PARENT_SCOPE)
endfunction()

function(_velmora_fuzz_add name bindir main seeds libs link)
  string(REPLACE "|" ";" libs "${libs}")
  _velmora_fuzz_sources(_lib_sources ${libs})
  set(_objects)
  foreach(_src IN LISTS main _lib_sources)
    _velmora_fuzz_object(${_src} _obj)
    list(APPEND _objects ${_obj})
  endforeach()
  set(_dir ${PROJECT_SOURCE_DIR}/cmake/fuzz)
  set(_bin ${bindir}/${name})
  set(_log ${bindir}/${name}_build.log)
  set(_stamp ${bindir}/${name}.stamp)
  string(JOIN "|" _joined ${_objects})
  add_custom_command(
    OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DCXX=${VELMORA_CLANGXX} -DNAME=${name} -DOUT=${_bin} -DLOG=${_log}
            -DOBJECTS=${_joined} -DLINK=${link} -P ${_dir}/build.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
    DEPENDS ${_objects} ${_dir}/build.cmake
    COMMENT "Linking the ${name} fuzz target with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${_stamp})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DBIN=${_bin} -DLOG=${_log} -DCORPUS=${bindir}/${name}_corpus -DSEEDS=${seeds}
                   -DARTIFACTS=${bindir} -P ${_dir}/run.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
