# Links one fuzz target from its instrumented objects. A failure does not
# stop the build: the target's test then fails and shows this log.
string(REPLACE "|" ";" _objects "${OBJECTS}")
string(REPLACE "|" ";" _link "${LINK}")
file(REMOVE ${OUT})
set(_missing "")
foreach(_o IN LISTS _objects)
  if(NOT EXISTS ${_o})
    set(_why "(no log)")
    if(EXISTS ${_o}.log)
      file(READ ${_o}.log _why)
    endif()
    string(APPEND _missing "${_o} was not built:\n${_why}\n")
  endif()
endforeach()
if(NOT _missing STREQUAL "")
  file(WRITE ${LOG} "${_missing}")
  message(WARNING "The ${NAME} fuzz target did not build with ${CXX}; its test will fail. Log: ${LOG}")
  return()
endif()
execute_process(
  COMMAND ${CXX} -fsanitize=fuzzer,address,undefined ${_objects} ${_link} -o ${OUT}
  RESULT_VARIABLE _rc
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _out)
file(WRITE ${LOG} "${_out}")
if(NOT _rc EQUAL 0)
  message(WARNING "The ${NAME} fuzz target did not build with ${CXX}; its test will fail. Log: ${LOG}")
endif()
