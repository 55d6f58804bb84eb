# Precompiled headers. Only the test programs use one, GoogleTest's: the
# libraries and programs compile their sources in batches (cmake/Unity.cmake),
# which left a precompiled header of their own costing more to build than it
# saved.
#
# - A header goes into the set only when (nearly) every source that uses it
#   includes it already, so the set hides no missing include that the
#   sources' own includes would not hide too. A build configured with
#   -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON uses none, and shows any source that
#   lacks an include of its own.
# - Project headers are named as <dir/file.hpp> (found through the include
#   path), so the generated prefix header reads the same in every checkout and
#   ccache can share what it compiled.
# - A target that reuses another's header must be compiled with the same
#   options; definitions that the headers never look at may differ.

# GCC before 14 does not keep the "#pragma GCC diagnostic" state of a
# precompiled header, so the standard library's own silencing of these
# warnings (false alarms on inlined string copies) is lost in the sources that
# use one. A build without precompiled headers still reports them.
set(VELMORA_PCH_OPTIONS)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 14
   AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(VELMORA_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# Standard headers nearly every source of the project includes.
set(VELMORA_PCH_STD <chrono> <cstdint> <functional> <map> <memory> <optional> <string> <string_view> <utility>
                    <vector>)

# velmora_pch_reuse(<target> <owner>): <target> uses <owner>'s header.
function(velmora_pch_reuse target owner)
  target_compile_options(${target} PRIVATE ${VELMORA_PCH_OPTIONS})
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# velmora_pch_owner(<name> HEADERS <header>... [LIBS <libraries...>] [OPTIONS <options>...])
# makes an object library whose only work is the header (the standard set and
# the given headers), for targets that
# share it without one of them owning it. LIBS give the include paths and
# definitions the headers need (imported ones: a project library would make
# a cycle with the targets that reuse the header); OPTIONS the options of the
# targets that reuse it.
function(velmora_pch_owner name)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS;OPTIONS" ${ARGN})
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Compiles the precompiled header of the targets that reuse it.\n")
  endif()
  add_library(${name} OBJECT ${_src})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_compile_options(${name} PRIVATE ${P_OPTIONS} ${VELMORA_PCH_OPTIONS})
  target_precompile_headers(${name} PRIVATE ${VELMORA_PCH_STD} ${P_HEADERS})
endfunction()
