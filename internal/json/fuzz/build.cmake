# Compiles the fuzz target. A failure does not stop the build: the json_fuzz
# test then fails and shows this log.
string(REPLACE "|" ";" _sources "${SOURCES}")
file(REMOVE ${OUT})
execute_process(
  COMMAND ${CXX} -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
          -I${ROOT} -include ${ROOT}/internal/json/fuzz/expected_compat.hpp ${_sources} -o ${OUT}
  RESULT_VARIABLE _rc
  OUTPUT_VARIABLE _out
  ERROR_VARIABLE _out)
file(WRITE ${LOG} "${_out}")
if(NOT _rc EQUAL 0)
  message(WARNING "The JSON fuzz target did not build with ${CXX}; the json_fuzz test will fail. Log: ${LOG}")
endif()
