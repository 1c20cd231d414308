# Run by CTest before the tests start (see kavex_test): lists the test
# executable's GoogleTest cases and registers one CTest test per test suite,
# run as `<exe> --gtest_filter=<suite>.*`, or with KAVEX_WHOLE_SEED one CTest
# test for the whole program, named after it and run as
# `<exe> --gtest_shuffle --gtest_random_seed=<seed>`.
#
# One process a suite rather than a case: a sanitizer build's test process
# needs a good part of a second just to start, which across some 1,600 cases
# was a quarter of a two-core machine's test time. Every case still runs and
# a failing one is named in the suite's output.
#
# The whole program in one process, its cases in an order shuffled by a
# fixed seed, is what CI runs: a case that leaves global state changed (a
# hook, an installed function, a setting) or needs another to have run
# first fails there, where one process a suite hides it. The seed stays
# fixed so a failure comes back on the next run; the program's own
# `--gtest_random_seed` reproduces it.
#
# Inputs: KAVEX_EXE, KAVEX_WORKDIR, KAVEX_OUT (the file of add_test calls to
# write), KAVEX_ENVIRONMENT, KAVEX_SLOW (the suites labelled `slow`),
# KAVEX_WHOLE_SEED (empty for one test a suite).

execute_process(COMMAND "${KAVEX_EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${KAVEX_WORKDIR}"
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${KAVEX_EXE} failed (${status}):\n${listing}${listing_errors}")
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(script "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(line MATCHES "^  [^ ]" AND DEFINED suite)
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

if(NOT "${KAVEX_WHOLE_SEED}" STREQUAL "")
  # The count of cases stands in for the program's cost until CTest has
  # timed it; a program with slow suites counts ten times, so the longest
  # programs start first on a clean build and the last to start are short.
  get_filename_component(name "${KAVEX_EXE}" NAME)
  set(cost 0)
  set(labels "")
  foreach(suite IN LISTS suites)
    math(EXPR cost "${cost} + ${count_${suite}}")
    list(FIND KAVEX_SLOW "${suite}" slow_at)
    if(NOT slow_at EQUAL -1)
      set(labels " LABELS slow")
    endif()
  endforeach()
  if(labels)
    math(EXPR cost "${cost} * 10")
  endif()
  file(WRITE "${KAVEX_OUT}"
    "add_test([==[${name}]==] [==[${KAVEX_EXE}]==] --gtest_shuffle --gtest_random_seed=${KAVEX_WHOLE_SEED})\n"
    "set_tests_properties([==[${name}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${KAVEX_WORKDIR}]==]"
    " ENVIRONMENT [==[${KAVEX_ENVIRONMENT}]==]"
    " TIMEOUT 3600 COST ${cost}${labels})\n")
  return()
endif()

foreach(suite IN LISTS suites)
  # list(FIND), not if(IN_LIST): CTest runs this file with no policies set.
  set(labels "")
  list(FIND KAVEX_SLOW "${suite}" slow_at)
  if(NOT slow_at EQUAL -1)
    set(labels " LABELS slow")
  endif()
  string(APPEND script
    "add_test([==[${suite}]==] [==[${KAVEX_EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    # The count of cases stands in for a suite's cost until CTest has timed
    # it, so the larger suites start first on a clean build.
    "set_tests_properties([==[${suite}]==] PROPERTIES"
    " WORKING_DIRECTORY [==[${KAVEX_WORKDIR}]==]"
    " ENVIRONMENT [==[${KAVEX_ENVIRONMENT}]==]"
    " COST ${count_${suite}}${labels})\n")
endforeach()
file(WRITE "${KAVEX_OUT}" "${script}")
