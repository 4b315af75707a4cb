# Unity builds: each of our targets compiles its sources in batches, so the
# JUCE, JSON and GoogleTest headers are parsed once per batch rather than once
# per file. Off gives one object per source file, for a developer who wants to
# compile files one at a time (and to check that every file stands alone).
# Targets created after this point follow the setting; JUCE, created before,
# keeps its one object per module.
option(TRAMELO_UNITY_BUILD "Compile each target's sources in batches" ON)
set(TRAMELO_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources per unity batch")
set(CMAKE_UNITY_BUILD ${TRAMELO_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TRAMELO_UNITY_BATCH_SIZE})
# A batch includes its sources like headers, and GCC then warns about every
# template member whose type is local to one source; the warning means nothing
# there.
if(TRAMELO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
