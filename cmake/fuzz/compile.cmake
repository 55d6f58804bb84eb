# Compiles one object of the fuzz targets: the command follows "--". A
# failure does not stop the build; the compiler's messages are kept beside
# the object, and the targets that need it report them when they link.
set(_cmd)
set(_seen OFF)
foreach(_i RANGE ${CMAKE_ARGC})
  if(_seen)
    list(APPEND _cmd "${CMAKE_ARGV${_i}}")
  elseif("${CMAKE_ARGV${_i}}" STREQUAL "--")
    set(_seen ON)
  endif()
endforeach()
file(REMOVE ${OBJ} ${OBJ}.log)
execute_process(COMMAND ${_cmd} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  file(REMOVE ${OBJ})
  file(WRITE ${OBJ}.log "${_out}")
  # Depends on the source alone, so the next build tries again.
  file(WRITE ${OBJ}.d "${OBJ}: ${SRC}\n")
  message(WARNING "${SRC} did not compile for fuzzing; the fuzz targets that need it will fail. Log: ${OBJ}.log")
elseif(NOT _out STREQUAL "")
  message("${_out}")
endif()
