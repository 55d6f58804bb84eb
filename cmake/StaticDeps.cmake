# RE2 and ICU's common library are linked from their static archives where
# the system has them: velmora uses a small part of each, and every shared
# library the loader maps and relocates adds to the start-up of every command,
# also the ones that never match a pattern or fold a case.
find_package(Threads REQUIRED)

find_library(VELMORA_RE2_ARCHIVE NAMES libre2.a)
if(VELMORA_RE2_ARCHIVE)
  add_library(velmora_re2 STATIC IMPORTED GLOBAL)
  set_target_properties(velmora_re2 PROPERTIES IMPORTED_LOCATION ${VELMORA_RE2_ARCHIVE}
                                               INTERFACE_LINK_LIBRARIES Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  add_library(velmora_re2 INTERFACE IMPORTED GLOBAL)
  set_target_properties(velmora_re2 PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::RE2)
endif()

find_library(VELMORA_ICUUC_ARCHIVE NAMES libicuuc.a)
find_library(VELMORA_ICUDATA_ARCHIVE NAMES libicudata.a)
if(VELMORA_ICUUC_ARCHIVE AND VELMORA_ICUDATA_ARCHIVE)
  add_library(velmora_icuuc STATIC IMPORTED GLOBAL)
  set_target_properties(velmora_icuuc PROPERTIES IMPORTED_LOCATION ${VELMORA_ICUUC_ARCHIVE}
                        INTERFACE_LINK_LIBRARIES "${VELMORA_ICUDATA_ARCHIVE};Threads::Threads;${CMAKE_DL_LIBS}")
else()
  find_package(ICU REQUIRED COMPONENTS uc)
  add_library(velmora_icuuc INTERFACE IMPORTED GLOBAL)
  set_target_properties(velmora_icuuc PROPERTIES INTERFACE_LINK_LIBRARIES ICU::uc)
endif()
