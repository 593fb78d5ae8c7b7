# Runs the demo and judges it by its exit status AND its result line: ctest's
# PASS_REGULAR_EXPRESSION alone would ignore the exit status.
#   cmake -DDEMO=<corvane-demo> -P run_demo_test.cmake
#       the generated sample must PASS (status 0, "Result: PASS");
#   cmake -DDEMO=<corvane-demo> -DSIGGEN=<corvane-siggen> -DWORK_DIR=<dir> -P run_demo_test.cmake
#       a capture with 12 ps RMS random jitter on a 125 ps UI must FAIL
#       (status 1, "Result: FAIL").
set(args)
set(expect_status 0)
set(expect_line "Result: PASS")
if(SIGGEN)
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(COMMAND "${SIGGEN}" --ui 125p --dt 6.25p --bits 4000 --pattern prbs7 --rise 25p
                          --rj 12p --out "${WORK_DIR}/wide_jitter"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "corvane-siggen exited with status ${status}")
  endif()
  set(args "${WORK_DIR}/wide_jitter.swf")
  set(expect_status 1)
  set(expect_line "Result: FAIL")
endif()
execute_process(COMMAND "${DEMO}" ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${out}${err}")
if(NOT status EQUAL expect_status)
  message(FATAL_ERROR "corvane-demo exited with status ${status}, expected ${expect_status}")
endif()
if(NOT out MATCHES "\n${expect_line}\n")
  message(FATAL_ERROR "corvane-demo did not print \"${expect_line}\"")
endif()
