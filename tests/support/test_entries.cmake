# Read by ctest, not by the configure step: adds the ctest entries of one test program.
#
# By default a program runs as a few shuffled shards, so the suite pays a handful of process
# start-ups per program instead of one per test; the tests of the suites named in OWN_SUITES
# (real OpenVPN, network namespaces, the real program) get a process each, beside the shards.
# With VELMO_TESTS_ONE_BY_ONE in the environment (scripts/test with arguments) every test is an
# entry of its own named Suite.Test, so that `ctest -R` selects tests by name. A test run alone
# that skipped (root only, no display) counts as skipped; a shard never does.
#
# Set by the including file: VELMO_ENTRY_PROGRAM (path), VELMO_ENTRY_NAME, VELMO_ENTRY_SHARDS,
# VELMO_ENTRY_OWN_SUITES (list), VELMO_ENTRY_ENVIRONMENT (list), VELMO_ENTRY_LIST_FILE.

if(NOT EXISTS "${VELMO_ENTRY_PROGRAM}")
  # Named after the program, so a missing program shows which one.
  add_test("${VELMO_ENTRY_NAME}_NOT_BUILT" "${VELMO_ENTRY_PROGRAM}")
  return()
endif()

# The program's tests as Suite.Test names, when entries name tests. The listing is kept beside
# the program and made again only when the program changed.
set(velmo_tests "")
if(DEFINED ENV{VELMO_TESTS_ONE_BY_ONE} OR VELMO_ENTRY_OWN_SUITES)
  if(NOT EXISTS "${VELMO_ENTRY_LIST_FILE}" OR "${VELMO_ENTRY_PROGRAM}" IS_NEWER_THAN
                                                "${VELMO_ENTRY_LIST_FILE}")
    execute_process(COMMAND "${VELMO_ENTRY_PROGRAM}" --gtest_list_tests
                    OUTPUT_VARIABLE velmo_listing ERROR_VARIABLE velmo_errors
                    RESULT_VARIABLE velmo_result ENCODING UTF-8)
    if(NOT velmo_result EQUAL 0)
      message(FATAL_ERROR "${VELMO_ENTRY_PROGRAM} --gtest_list_tests failed: ${velmo_result}\n"
                          "${velmo_errors}")
    endif()
    file(WRITE "${VELMO_ENTRY_LIST_FILE}" "${velmo_listing}")
  endif()
  file(STRINGS "${VELMO_ENTRY_LIST_FILE}" velmo_lines ENCODING UTF-8)
  set(velmo_suite "")
  foreach(velmo_line IN LISTS velmo_lines)
    # Parameterised cases carry a comment after two spaces and a hash.
    string(REGEX REPLACE "  #.*$" "" velmo_line "${velmo_line}")
    if(velmo_line MATCHES "^  ")
      string(STRIP "${velmo_line}" velmo_case)
      list(APPEND velmo_tests "${velmo_suite}${velmo_case}")
    elseif(NOT velmo_line STREQUAL "")
      string(STRIP "${velmo_line}" velmo_suite)
    endif()
  endforeach()
endif()

macro(velmo_add_single velmo_test)
  add_test("${velmo_test}" "${VELMO_ENTRY_PROGRAM}" "--gtest_filter=${velmo_test}")
  set_tests_properties("${velmo_test}" PROPERTIES ENVIRONMENT "${VELMO_ENTRY_ENVIRONMENT}"
                       TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endmacro()

if(DEFINED ENV{VELMO_TESTS_ONE_BY_ONE})
  foreach(velmo_test IN LISTS velmo_tests)
    velmo_add_single("${velmo_test}")
  endforeach()
  return()
endif()

# Suites of their own: a process per test, beside the shards.
set(velmo_excluded "")
foreach(velmo_suite IN LISTS VELMO_ENTRY_OWN_SUITES)
  foreach(velmo_test IN LISTS velmo_tests)
    if(velmo_test MATCHES "^${velmo_suite}\\.")
      velmo_add_single("${velmo_test}")
    endif()
  endforeach()
  string(APPEND velmo_excluded ":${velmo_suite}.*")
endforeach()
set(velmo_filter "*")
if(NOT velmo_excluded STREQUAL "")
  string(SUBSTRING "${velmo_excluded}" 1 -1 velmo_excluded)
  set(velmo_filter "*-${velmo_excluded}")
endif()

math(EXPR velmo_last "${VELMO_ENTRY_SHARDS} - 1")
foreach(velmo_index RANGE ${velmo_last})
  set(velmo_entry "${VELMO_ENTRY_NAME}/shard${velmo_index}")
  add_test("${velmo_entry}" "${VELMO_ENTRY_PROGRAM}" "--gtest_filter=${velmo_filter}"
           --gtest_shuffle)
  set_tests_properties("${velmo_entry}" PROPERTIES ENVIRONMENT
    "${VELMO_ENTRY_ENVIRONMENT};GTEST_TOTAL_SHARDS=${VELMO_ENTRY_SHARDS};GTEST_SHARD_INDEX=${velmo_index}"
    TIMEOUT 900)
endforeach()
