# Read by ctest each time it starts (the build's known_answers_include.cmake
# sets KNOWN_ANSWERS_PROGRAM and KNOWN_ANSWERS_CMAKE): one test per row that
# the known-answers program registers from the reference data it finds now,
# so that data present when the tests run is tested whatever the build saw.
if(NOT EXISTS "${KNOWN_ANSWERS_PROGRAM}")
  add_test(KnownAnswers.NotBuilt "${KNOWN_ANSWERS_PROGRAM}")
  return()
endif()
execute_process(COMMAND "${KNOWN_ANSWERS_PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  # A program that cannot list its rows fails, rather than leaving none.
  add_test(KnownAnswers.Listing "${KNOWN_ANSWERS_CMAKE}" -E false)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([A-Za-z0-9_]+)")
    set(name "KnownAnswers.${CMAKE_MATCH_1}")
    add_test("${name}" "${KNOWN_ANSWERS_PROGRAM}" "--gtest_filter=${name}")
    set_tests_properties("${name}" PROPERTIES TIMEOUT 1200 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
    if(name MATCHES "random1m")
      set_tests_properties("${name}" PROPERTIES LABELS slow)
    endif()
  endif()
endforeach()
