# Writes the ctest entries of one GoogleTest executable after it was built
# (run with cmake -P from a POST_BUILD step).
#
# A process start costs more than most tests (0.1-0.2 CPU-seconds: the JUCE
# library's relocations and static set-up), so the executable's tests run in
# shards of about TESTS_PER_SHARD tests, one ctest entry per shard
# (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX). Each shard writes its per-test
# results to XML_DIR and its output names every failed test. Tests matching
# one of the ALONE filters (tests that keep process-wide state, such as an X
# server JUCE stays connected to) get an entry of their own per filter. Tests
# matching a MEASURED filter (they measure the program against the clock or
# its own CPU time, which other load distorts) get no entry here: one entry
# for every executable's runs them all at once, with no other entry beside it
# (tramelo_add_measurements_entry). Tests matching a SMALL_PAGES filter get
# an entry of their own per filter, without the huge-page tunable.
#
# ctest starts the costliest entries first, but its own estimate is an average
# over every run so far, which a shard whose tests changed (a test added
# earlier in the executable moves every later one) takes dozens of runs to
# follow: an expensive shard then starts last and the suite waits for it. Each
# entry's COST is therefore the sum of its tests' times in their last run,
# read from the results and kept in TIMES_FILE for builds without a run since.
#
# Each entry runs through SHARD_RUNNER (cmake/run_test_shard.sh): the output
# of an entry that failed stays in OUTPUT_DIR, named after the entry and the
# time, so a rare failure can be read after the run that showed it.
#
# Inputs: EXECUTABLE, TARGET, WORKING_DIR, CTEST_FILE, XML_DIR, TIMES_FILE,
# TESTS_PER_SHARD, PROCESSORS (ctest's slots an entry takes), TIMEOUT, ALONE,
# MEASURED and SMALL_PAGES (filters separated by ':'),
# SHARD_RUNNER and OUTPUT_DIR.
cmake_minimum_required(VERSION 3.20)

# The full names (Suite.Test) of the tests a filter selects, in the order
# GoogleTest numbers them for sharding.
function(tramelo_list_tests out filter)
    execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests "--gtest_filter=${filter}"
        WORKING_DIRECTORY "${WORKING_DIR}"
        OUTPUT_VARIABLE listing
        RESULT_VARIABLE result
        TIMEOUT 60)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
    endif()
    # A parameterised test's line ends in a comment with its parameter.
    string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
    string(REPLACE ";" "" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(names "")
    set(suite "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^  ([^ ]+)")
            list(APPEND names "${suite}${CMAKE_MATCH_1}")
        elseif(line MATCHES "^([^ ].*\\.)$")
            set(suite "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Milliseconds from a results time in seconds ("0.029", "26.024", "1.5", "0").
function(tramelo_milliseconds out seconds)
    if(NOT seconds MATCHES "^([0-9]+)(\\.([0-9]*))?$")
        set(${out} 0 PARENT_SCOPE)
        return()
    endif()
    set(whole "${CMAKE_MATCH_1}")
    # math reads a leading zero as decimal ("029" is 29).
    string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 fraction)
    math(EXPR total "${whole} * 1000 + ${fraction}")
    set(${out} ${total} PARENT_SCOPE)
endfunction()

# Each test's last time (ms_<name>): the kept times, then the results of the
# last run, which replace them.
if(EXISTS "${TIMES_FILE}")
    include("${TIMES_FILE}")
endif()
file(GLOB previous_results "${XML_DIR}/${TARGET}.*.xml")
foreach(results IN LISTS previous_results)
    file(STRINGS "${results}" cases REGEX "<testcase ")
    foreach(case IN LISTS cases)
        if(case MATCHES " name=\"([^\"]+)\".* time=\"([0-9.]+)\".* classname=\"([^\"]+)\"")
            set(name "${CMAKE_MATCH_3}.${CMAKE_MATCH_1}")
            tramelo_milliseconds(milliseconds "${CMAKE_MATCH_2}")
            set("ms_${name}" ${milliseconds})
        endif()
    endforeach()
endforeach()
set(kept_times "")

# The summed last times of some tests, as a ctest COST in seconds; empty when
# none of them has run yet, which leaves the estimate to ctest.
function(tramelo_cost out)
    set(total 0)
    set(known FALSE)
    foreach(name IN LISTS ARGN)
        if(DEFINED "ms_${name}")
            math(EXPR total "${total} + ${ms_${name}}")
            set(known TRUE)
        endif()
    endforeach()
    if(NOT known)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    # At least a millisecond: a COST of 0 means "not set" to ctest.
    math(EXPR seconds "${total} / 1000")
    math(EXPR fraction "${total} % 1000 + 1000")
    string(SUBSTRING "${fraction}" 1 3 fraction)
    if(total EQUAL 0)
        set(fraction "001")
    endif()
    set(${out} "${seconds}.${fraction}" PARENT_SCOPE)
endfunction()

function(tramelo_keep_times)
    foreach(name IN LISTS ARGN)
        if(DEFINED "ms_${name}")
            string(APPEND kept_times "set([==[ms_${name}]==] ${ms_${name}})\n")
        endif()
    endforeach()
    set(kept_times "${kept_times}" PARENT_SCOPE)
endfunction()

set(content "")
function(tramelo_add_entry name filter environment skip cost huge_pages)
    string(REPLACE "/" "-" file_name "${name}")
    # Through the shard runner, which keeps a failed entry's output in OUTPUT_DIR.
    set(command "\"${SHARD_RUNNER}\" [==[${OUTPUT_DIR}]==] [==[${file_name}]==] ")
    string(APPEND command "\"${EXECUTABLE}\" [==[--gtest_filter=${filter}]==] [==[--gtest_output=xml:${XML_DIR}/${file_name}.xml]==]")
    set(properties "WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${TIMEOUT} LABELS ${TARGET} PROCESSORS ${PROCESSORS}")
    # Large buffers (the typeface files read at start-up, decoded images and
    # audio) on huge pages: page faults are a large share of the suite's CPU
    # time, and the tests start many processes that each fault in such buffers.
    # Appended, so tunables already set are kept.
    if(huge_pages)
        string(APPEND properties " ENVIRONMENT_MODIFICATION [==[GLIBC_TUNABLES=path_list_append:glibc.malloc.hugetlb=1]==]")
    endif()
    if(environment)
        string(APPEND properties " ENVIRONMENT [==[${environment}]==]")
    endif()
    # A shard with one skipped test among others has not been skipped.
    if(skip)
        string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
    endif()
    if(cost)
        string(APPEND properties " COST ${cost}")
    endif()
    string(APPEND content "add_test([==[${name}]==] ${command})\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
    set(content "${content}" PARENT_SCOPE)
endfunction()

string(REPLACE ":" ";" alone_filters "${ALONE}")
string(REPLACE ":" ";" measured_filters "${MEASURED}")
string(REPLACE ":" ";" small_page_filters "${SMALL_PAGES}")
set(apart "")
foreach(filters IN ITEMS "${ALONE}" "${MEASURED}" "${SMALL_PAGES}")
    if(filters)
        if(apart)
            string(APPEND apart ":")
        endif()
        string(APPEND apart "${filters}")
    endif()
endforeach()
set(shared_filter "*")
if(apart)
    set(shared_filter "-${apart}")
endif()
foreach(filter IN LISTS alone_filters measured_filters small_page_filters)
    tramelo_list_tests(tests "${filter}")
    if(NOT tests)
        message(FATAL_ERROR "${TARGET}: no test matches the filter ${filter} kept apart from the shards")
    endif()
    if(filter IN_LIST alone_filters OR filter IN_LIST small_page_filters)
        tramelo_cost(cost ${tests})
        tramelo_keep_times(${tests})
        if(filter IN_LIST small_page_filters)
            set(huge_pages FALSE)
        else()
            set(huge_pages TRUE)
        endif()
        tramelo_add_entry("${TARGET}.${filter}" "${filter}" "" TRUE "${cost}" ${huge_pages})
    endif()
endforeach()

tramelo_list_tests(tests "${shared_filter}")
list(LENGTH tests count)
if(count GREATER 0)
    math(EXPR shards "(${count} + ${TESTS_PER_SHARD} - 1) / ${TESTS_PER_SHARD}")
    math(EXPR last "${shards} - 1")
    # GoogleTest gives the i-th selected test to shard i modulo the shard count.
    set(position 0)
    foreach(name IN LISTS tests)
        math(EXPR index "${position} % ${shards}")
        list(APPEND "shard_${index}" "${name}")
        math(EXPR position "${position} + 1")
    endforeach()
    foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        tramelo_cost(cost ${shard_${index}})
        tramelo_add_entry("${TARGET}.shard-${number}-of-${shards}" "${shared_filter}"
            "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}" FALSE "${cost}" TRUE)
    endforeach()
    tramelo_keep_times(${tests})
endif()

# Results of an earlier sharding would read as this build's.
file(GLOB stale "${XML_DIR}/${TARGET}.*.xml")
if(stale)
    file(REMOVE ${stale})
endif()
file(MAKE_DIRECTORY "${XML_DIR}")
file(WRITE "${TIMES_FILE}" "${kept_times}")
file(WRITE "${CTEST_FILE}" "${content}")
