# Runs a fuzz target for a few seconds over its seed inputs; any crash, leak,
# time-out or memory blow-up fails the test.
if(NOT EXISTS ${BIN})
  file(READ ${LOG} _log)
  message(FATAL_ERROR "The fuzz target was not built:\n${_log}")
endif()
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${BIN} ${CORPUS} ${SEEDS} -max_total_time=5 -timeout=10 -rss_limit_mb=2048
                        -artifact_prefix=${ARTIFACTS}/ -print_final_stats=1
                RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "The fuzzer found a failure (exit ${_rc}); the input is saved under ${ARTIFACTS}")
endif()
