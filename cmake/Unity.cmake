# Sources compile in batches (one translation unit per few sources): most of
# the time of a source goes to parsing the same headers and instantiating the
# same templates, once per translation unit. Names private to a source must
# then be unique within its target: the unity_local_names test checks that,
# whichever batch each source falls in. -DVELMORA_UNITY=OFF compiles each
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

function(_velmora_targets_in dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    _velmora_targets_in(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

# velmora_unity_check(): once every target is defined, writes each batched
# target's C++ sources (a tab between target and path) and adds the test.
function(velmora_unity_check)
  if(NOT VELMORA_UNITY OR NOT VELMORA_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  _velmora_targets_in(${PROJECT_SOURCE_DIR} _targets)
  set(_rows "")
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(_dir ${_t} SOURCE_DIR)
    get_target_property(_srcs ${_t} SOURCES)
    foreach(_s IN LISTS _srcs)
      if(NOT _s MATCHES "\\.cpp$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${_s})
        set(_s ${_dir}/${_s})
      endif()
      string(APPEND _rows "${_t}\t${_s}\n")
    endforeach()
  endforeach()
  set(_listing ${CMAKE_BINARY_DIR}/unity_sources.txt)
  file(WRITE ${_listing}.new "${_rows}")
  file(COPY_FILE ${_listing}.new ${_listing} ONLY_IF_DIFFERENT)
  add_test(NAME unity_local_names
           COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${Python3_EXECUTABLE}
                   ${PROJECT_SOURCE_DIR}/tools/unity/check_local_names.py ${_listing})
endfunction()
