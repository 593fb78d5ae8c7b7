# Runs the demo and passes only when it exits 0 AND prints "Result: PASS":
# ctest's PASS_REGULAR_EXPRESSION alone would ignore the exit status.
# Usage: cmake -DDEMO=<path to corvane-demo> -P run_demo_test.cmake
execute_process(COMMAND "${DEMO}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "corvane-demo exited with status ${status}")
endif()
if(NOT out MATCHES "\nResult: PASS\n")
  message(FATAL_ERROR "corvane-demo exited 0 without printing \"Result: PASS\"")
endif()
