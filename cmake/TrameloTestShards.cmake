# Writes the ctest entries of one GoogleTest executable after it was built
# (run with cmake -P from a POST_BUILD step).
#
# A process start costs more than most tests (0.1-0.2 CPU-seconds: the JUCE
# library's relocations and static set-up), so the executable's tests run in
# shards of about TESTS_PER_SHARD tests, one ctest entry per shard
# (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX). Each shard writes its per-test
# results to XML_DIR and its output names every failed test. Tests matching
# one of the ALONE filters (tests that keep process-wide state, such as an X
# server JUCE stays connected to) get an entry of their own per filter.
#
# Inputs: EXECUTABLE, TARGET, WORKING_DIR, CTEST_FILE, XML_DIR,
# TESTS_PER_SHARD, TIMEOUT, ALONE (filters separated by ':').
cmake_minimum_required(VERSION 3.20)

function(tramelo_count_tests out filter)
    execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${filter}"
        WORKING_DIRECTORY "${WORKING_DIR}"
        OUTPUT_VARIABLE listing
        RESULT_VARIABLE result
        TIMEOUT 60)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
    endif()
    # Each test is an indented line under its suite.
    string(REGEX MATCHALL "\n  " tests "\n${listing}")
    list(LENGTH tests count)
    set(${out} ${count} PARENT_SCOPE)
endfunction()

set(content "")
function(tramelo_add_entry name filter environment skip)
    string(REPLACE "/" "-" file_name "${name}")
    set(command "\"${EXECUTABLE}\" [==[--gtest_filter=${filter}]==] [==[--gtest_output=xml:${XML_DIR}/${file_name}.xml]==]")
    set(properties "WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${TIMEOUT} LABELS ${TARGET}")
    # Large buffers (the typeface files read at start-up, decoded images and
    # audio) on huge pages: page faults are a large share of the suite's CPU
    # time, and the tests start many processes that each fault in such buffers.
    # Appended, so tunables already set are kept.
    string(APPEND properties " ENVIRONMENT_MODIFICATION [==[GLIBC_TUNABLES=path_list_append:glibc.malloc.hugetlb=1]==]")
    if(environment)
        string(APPEND properties " ENVIRONMENT [==[${environment}]==]")
    endif()
    # A shard with one skipped test among others has not been skipped.
    if(skip)
        string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    string(APPEND content "add_test([==[${name}]==] ${command})\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
    set(content "${content}" PARENT_SCOPE)
endfunction()

string(REPLACE ":" ";" alone_filters "${ALONE}")
set(shared_filter "*")
if(ALONE)
    set(shared_filter "-${ALONE}")
endif()
foreach(filter IN LISTS alone_filters)
    tramelo_count_tests(count "${filter}")
    if(count EQUAL 0)
        message(FATAL_ERROR "${TARGET}: no test matches the run-alone filter ${filter}")
    endif()
    tramelo_add_entry("${TARGET}.${filter}" "${filter}" "" TRUE)
endforeach()

tramelo_count_tests(count "${shared_filter}")
if(count GREATER 0)
    math(EXPR shards "(${count} + ${TESTS_PER_SHARD} - 1) / ${TESTS_PER_SHARD}")
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        tramelo_add_entry("${TARGET}.shard-${number}-of-${shards}" "${shared_filter}"
            "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}" FALSE)
    endforeach()
endif()

# Results of an earlier sharding would read as this build's.
file(GLOB stale "${XML_DIR}/${TARGET}.*.xml")
if(stale)
    file(REMOVE ${stale})
endif()
file(MAKE_DIRECTORY "${XML_DIR}")
file(WRITE "${CTEST_FILE}" "${content}")
