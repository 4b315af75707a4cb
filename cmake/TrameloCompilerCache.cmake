# ccache keyed on paths relative to the source tree, so a fresh clone in
# another folder still hits the cache. Header timestamps stay checked: without
# that check a header edited during a compile can leave an object in the cache
# under the wrong header contents.
find_program(TRAMELO_CCACHE ccache)
if(TRAMELO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER
        ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=time_macros
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${TRAMELO_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
