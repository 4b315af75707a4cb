# Shared settings for Tramelo's own targets.
function(tramelo_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# Test code runs once per test and is timed nowhere (benchmarks are): -O1
# compiles it in two thirds of the time -O3 takes. The code under test keeps
# the build type's optimisation.
function(tramelo_optimise_for_tests target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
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

# One GoogleTest executable per area; every test is registered with ctest.
function(tramelo_add_test_executable name)
    cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
    tramelo_add_area_executable(${name} DIRS ${ARG_DIRS}
        LIBS ${ARG_LIBS} tramelo_test_support GTest::gtest GTest::gmock)
    if(created)
        tramelo_optimise_for_tests(${name})
        gtest_discover_tests(${name}
            DISCOVERY_TIMEOUT 60
            PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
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
endfunction()
