# The project's compiler is clang 19 with libstdc++. GCC 12 destroys braced,
# conditional and lambda temporaries inside co_await twice, and the
# application's asynchronous code is built on coroutines: three crashes came
# from it. Included before project() so that a plain configure picks clang
# too; a compiler named on the command line or in CXX is kept, and refused
# below when it is such a GCC.
if(NOT DEFINED CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
    find_program(TRAMELO_CLANGXX clang++-19)
    find_program(TRAMELO_CLANG clang-19)
    if(TRAMELO_CLANGXX AND TRAMELO_CLANG)
        set(CMAKE_CXX_COMPILER "${TRAMELO_CLANGXX}")
        set(CMAKE_C_COMPILER "${TRAMELO_CLANG}")
    endif()
endif()

# Called after project(), when the compiler is known.
macro(tramelo_refuse_faulty_compilers)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        message(FATAL_ERROR
            "GCC ${CMAKE_CXX_COMPILER_VERSION} is not supported: it destroys braced, "
            "conditional and lambda temporaries inside co_await twice, which corrupts "
            "memory in Tramelo's coroutines. Build with clang 19 (scripts/setup installs "
            "clang-19 and lld-19; start from an empty build folder) or GCC 13 or newer.")
    endif()
endmacro()
