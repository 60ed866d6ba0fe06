# Run at build time (cmake -P) after a test program is linked: lists its GoogleTest suites and writes one CTest
# test per suite (the program run with --gtest_filter=Suite.*), so that a peer a suite starts once serves all of
# its cases while ctest -j still spreads the suites.
# Variables: TEST_EXECUTABLE, CTEST_FILE, WORKING_DIR, TIMEOUT, FIXTURES (a ;-list, may be empty).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE result TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with '.', optionally followed by "  # TypeParam = ...".
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${TIMEOUT}")
    if(FIXTURES)
      string(APPEND content " FIXTURES_REQUIRED [=[${FIXTURES}]=]")
    endif()
    string(APPEND content ")\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
