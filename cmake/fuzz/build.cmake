# Compiles one fuzz target. A failure does not stop the build: the target's
# test then fails and shows this log.
string(REPLACE "|" ";" _sources "${SOURCES}")
string(REPLACE "|" ";" _link "${LINK}")
file(REMOVE ${OUT})
execute_process(
  COMMAND ${CXX} -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${ROOT} -include ${ROOT}/internal/json/fuzz/expected_compat.hpp ${_sources} ${_link} -o ${OUT}
  RESULT_VARIABLE _rc
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _out)
file(WRITE ${LOG} "${_out}")
if(NOT _rc EQUAL 0)
  message(WARNING "The ${NAME} fuzz target did not build with ${CXX}; its test will fail. Log: ${LOG}")
endif()
