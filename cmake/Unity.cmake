# Sources compile in batches (one translation unit per few sources): most of
# the time of a source goes to parsing the same headers and instantiating the
# same templates, once per translation unit. Names private to a source must
# then be unique within its target, and no using-directive may reach another
# source's code: the unity_local_names test checks that, whichever batch each
# source falls in. -DVELMORA_UNITY=OFF compiles each
# source alone.
option(VELMORA_UNITY "Compile sources in batches" ON)
set(VELMORA_UNITY_BATCH 8 CACHE STRING "Sources per translation unit of a library or program")
set(VELMORA_UNITY_TEST_BATCH 6 CACHE STRING "Sources per translation unit of a test program")
if(VELMORA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_BATCH})
endif()

# velmora_unity(<test program>): the test programs' batch size.
function(velmora_unity target)
  if(VELMORA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VELMORA_UNITY_TEST_BATCH})
  endif()
endfunction()

# velmora_unity_check(), once every target is defined, adds that test and the
# tests of its script. The script reads the batches from compile_commands.json
# and parses each target's sources with clang's library (the one beside the
# clang of the fuzz targets), given the fuzz build's stand-in for <expected>
# where that clang cannot compile the standard library's.
function(velmora_unity_check)
  if(NOT VELMORA_UNITY OR NOT VELMORA_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(_hints)
  if(VELMORA_CLANGXX)
    get_filename_component(_clang ${VELMORA_CLANGXX} REALPATH)
    get_filename_component(_clang_dir ${_clang} DIRECTORY)
    set(_hints HINTS ${_clang_dir}/../lib)
  endif()
  find_library(VELMORA_LIBCLANG NAMES libclang.so.1 clang ${_hints})
  if(NOT VELMORA_LIBCLANG)
    message(STATUS "No libclang: the unity_local_names test will be skipped")
  endif()
  set(_dir ${PROJECT_SOURCE_DIR}/tools/unity)
  add_test(NAME unity_local_names
           COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE}
                   ${_dir}/check_local_names.py ${CMAKE_BINARY_DIR}/compile_commands.json
                   --libclang ${VELMORA_LIBCLANG} --root ${PROJECT_SOURCE_DIR}
                   --include ${PROJECT_SOURCE_DIR}/internal/json/fuzz/expected_compat.hpp)
  set_tests_properties(unity_local_names PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME unity_local_names_python_test
           COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 VELMORA_LIBCLANG=${VELMORA_LIBCLANG}
                   ${Python3_EXECUTABLE} -m unittest test_check_local_names
           WORKING_DIRECTORY ${_dir})
endfunction()
