# One test program run whole in one process. It must end with code 0 and write
# its report, which the test framework does only after the last test: a test
# that ends the process early with code 0 (a stray quit, an exit path) fails
# here instead of hiding every test after it.
set(report ${WORK}/whole-report.json)
file(MAKE_DIRECTORY ${WORK})
file(REMOVE ${report})
execute_process(COMMAND ${PROGRAM} --gtest_output=json:${report} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${code}")
endif()
if(NOT EXISTS ${report})
  message(FATAL_ERROR "${PROGRAM} ended before its last test (no report written)")
endif()
execute_process(COMMAND ${PROGRAM} --gtest_list_tests OUTPUT_VARIABLE listing)
string(REGEX MATCHALL "\n  [^ \n][^\n]*" cases "\n${listing}")
list(LENGTH cases expected)
file(READ ${report} json)
string(JSON ran GET "${json}" tests)
if(NOT ran EQUAL expected)
  message(FATAL_ERROR "${PROGRAM} ran ${ran} of its ${expected} tests")
endif()
