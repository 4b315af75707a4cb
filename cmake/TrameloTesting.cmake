# Shared settings for Tramelo's own targets.
function(tramelo_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Test and benchmark cases spell out only the fields they are about and leave
# the rest at their defaults.
function(tramelo_allow_partial_initializers target)
    target_compile_options(${target} PRIVATE -Wno-missing-field-initializers)
endfunction()

# Test code runs once per test and is timed nowhere (benchmarks are): -O1
# compiles it in two thirds of the time -O3 takes. The code under test keeps
# the build type's optimisation. LEVEL overrides -O1 for test code that
# computes little itself.
function(tramelo_optimise_for_tests target)
    cmake_parse_arguments(ARG "" "LEVEL" "" ${ARGN})
    if(NOT ARG_LEVEL)
        set(ARG_LEVEL -O1)
    endif()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${ARG_LEVEL}>)
endfunction()

# Code off the audio path (UI, documents, channels, services) gains little
# from -O3 over -O2 and compiles about 15% faster at -O2; the engine keeps -O3.
function(tramelo_optimise_off_audio_path target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
endfunction()

# Collects the C++ sources under the given folders (relative to the calling
# folder). CONFIGURE_DEPENDS lets new files join without editing CMake files.
function(tramelo_glob_sources out)
    set(patterns)
    foreach(dir IN LISTS ARGN)
        list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    endforeach()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${patterns})
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# An executable of one area from the sources under DIRS; sets `created` in the
# caller's scope to whether there were any sources.
function(tramelo_add_area_executable name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    tramelo_glob_sources(sources ${ARG_DIRS})
    set(created FALSE PARENT_SCOPE)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    tramelo_set_warnings(${name})
    set(created TRUE PARENT_SCOPE)
endfunction()

# Tests per ctest entry: each entry is one process running a shard of an
# executable's tests (see cmake/TrameloTestShards.cmake).
set(TRAMELO_TESTS_PER_SHARD 32 CACHE STRING "Tests one ctest entry runs in one process")
set(TRAMELO_TEST_SHARDS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TrameloTestShards.cmake")
set(TRAMELO_TEST_SHARD_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run_test_shard.sh")
set(TRAMELO_TESTS_TOGETHER_RUNNER "${CMAKE_CURRENT_LIST_DIR}/run_tests_together.sh")

# One GoogleTest executable per area, registered with ctest in shards after
# each build. ALONE names gtest filters whose tests keep process-wide state
# and so run in a process of their own, one entry per filter. MEASURED names
# filters of tests that measure the program against the clock or its own CPU
# time: one entry runs every executable's at once, each in a process of its
# own, with no other entry beside it (tramelo_add_measurements_entry).
# SMALL_PAGES names filters of tests that count the pages a thread touches for
# the first time: they run in entries of their own, one per filter, without
# the huge-page tunable every other entry has, under which memory freed and
# taken again stays mapped and a buffer left untouched at preparation is
# never seen.
# OPTIMISE is the test code's level (see tramelo_optimise_for_tests).
# TESTS_PER_SHARD replaces TRAMELO_TESTS_PER_SHARD for executables whose tests
# mostly wait on another program, where more entries side by side cost little
# more.
# PROCESSORS is how many of ctest's slots each entry takes: two, and
# scripts/test gives ctest four a core; one for such waiting tests, so twice
# as many of them run side by side as of the others.
# ADDRESS_MEMORY is the megabytes an entry holds at most under
# AddressSanitizer (500 unless given): in that build ctest's slots are
# hundreds of megabytes, each entry takes its memory's worth of them in place
# of PROCESSORS, and scripts/test --sanitize offers as many as the machine has
# memory free. Instrumented processes hold several times their plain memory
# (shadow, freed blocks held in quarantine), and a run that outgrows the
# memory, with no swap to take it, evicts the executables' own code, so every
# process stalls on reading it back.
function(tramelo_add_test_executable name)
    cmake_parse_arguments(ARG "" "OPTIMISE;TESTS_PER_SHARD;PROCESSORS;ADDRESS_MEMORY" "DIRS;LIBS;ALONE;MEASURED;SMALL_PAGES" ${ARGN})
    if(NOT ARG_TESTS_PER_SHARD)
        set(ARG_TESTS_PER_SHARD ${TRAMELO_TESTS_PER_SHARD})
    endif()
    if(NOT ARG_PROCESSORS)
        set(ARG_PROCESSORS 2)
    endif()
    if(NOT ARG_ADDRESS_MEMORY)
        set(ARG_ADDRESS_MEMORY 500)
    endif()
    if(TRAMELO_SANITIZE STREQUAL "address")
        math(EXPR ARG_PROCESSORS "(${ARG_ADDRESS_MEMORY} + 99) / 100")
    endif()
    tramelo_add_area_executable(${name} DIRS ${ARG_DIRS}
        LIBS ${ARG_LIBS} tramelo_test_support GTest::gtest GTest::gmock)
    if(NOT created)
        return()
    endif()
    tramelo_optimise_for_tests(${name} LEVEL ${ARG_OPTIMISE})
    tramelo_allow_partial_initializers(${name})
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake")
    # The entries are written after linking: a change to the script relinks.
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${TRAMELO_TEST_SHARDS_SCRIPT}")
    list(JOIN ARG_ALONE ":" alone)
    list(JOIN ARG_MEASURED ":" measured)
    list(JOIN ARG_SMALL_PAGES ":" small_pages)
    if(ARG_MEASURED)
        set_property(GLOBAL APPEND PROPERTY TRAMELO_MEASURED_TARGETS ${name})
        set_property(GLOBAL APPEND PROPERTY TRAMELO_MEASURED_RUNS "$<TARGET_FILE:${name}>" "${measured}")
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        BYPRODUCTS "${ctest_file}"
        COMMAND "${CMAKE_COMMAND}"
            -D "EXECUTABLE=$<TARGET_FILE:${name}>"
            -D "TARGET=${name}"
            -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "CTEST_FILE=${ctest_file}"
            -D "XML_DIR=${CMAKE_BINARY_DIR}/test-results"
            -D "TIMES_FILE=${CMAKE_CURRENT_BINARY_DIR}/${name}_test_times.cmake"
            -D "TESTS_PER_SHARD=${ARG_TESTS_PER_SHARD}"
            -D "PROCESSORS=${ARG_PROCESSORS}"
            -D "TIMEOUT=600"
            -D "ALONE=${alone}"
            -D "MEASURED=${measured}"
            -D "SMALL_PAGES=${small_pages}"
            -D "SHARD_RUNNER=${TRAMELO_TEST_SHARD_RUNNER}"
            -D "OUTPUT_DIR=${CMAKE_BINARY_DIR}/test-output"
            -P "${TRAMELO_TEST_SHARDS_SCRIPT}"
        VERBATIM)
    file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards_include.cmake"
        "if(EXISTS \"${ctest_file}\")\n"
        "  include(\"${ctest_file}\")\n"
        "else()\n"
        "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
        "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards_include.cmake")
endfunction()

# The one entry for every executable's MEASURED tests, all started at once
# (cmake/run_tests_together.sh): measurements of the program at rest take as
# long side by side as one alone. They meet at points, so that no start-up or
# quit falls into another's measurement; a test that meets none has ended
# before the others measure. Run with no other entry beside it, which ctest
# does first (its cost), so no entry still running holds it back. Labelled
# with each executable it runs.
function(tramelo_add_measurements_entry)
    get_property(targets GLOBAL PROPERTY TRAMELO_MEASURED_TARGETS)
    get_property(runs GLOBAL PROPERTY TRAMELO_MEASURED_RUNS)
    if(NOT runs)
        return()
    endif()
    set(name "measurements")
    add_test(NAME ${name}
        COMMAND "${TRAMELO_TEST_SHARD_RUNNER}" "${CMAKE_BINARY_DIR}/test-output" ${name}
            "${TRAMELO_TESTS_TOGETHER_RUNNER}" "${CMAKE_BINARY_DIR}/test-results" ${runs}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 LABELS "${targets}" COST 1000
        ENVIRONMENT_MODIFICATION "GLIBC_TUNABLES=path_list_append:glibc.malloc.hugetlb=1")
endfunction()

# A library of Tramelo's own from the sources under DIRS. A folder that has no
# sources yet becomes an interface library, so dependants link it unchanged.
function(tramelo_add_library name type)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS;EXCLUDE" ${ARGN})
    tramelo_glob_sources(sources ${ARG_DIRS})
    foreach(pattern IN LISTS ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${pattern}")
    endforeach()
    if(sources)
        add_library(${name} ${type} ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
        tramelo_set_warnings(${name})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    endif()
endfunction()

# One Google Benchmark executable per area, built with the tree, run by scripts/bench.
function(tramelo_add_benchmark_executable name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    tramelo_add_area_executable(${name} DIRS ${ARG_DIRS} LIBS ${ARG_LIBS} benchmark::benchmark_main)
    if(created)
        tramelo_allow_partial_initializers(${name})
    endif()
endfunction()
