# Unity builds: each of our targets compiles its sources in batches, so the
# JUCE, JSON and GoogleTest headers are parsed once per batch rather than once
# per file. Off gives one object per source file, for a developer who wants to
# compile files one at a time (and to check that every file stands alone).
#
# The batches are our own rather than CMake's: CMake writes absolute paths
# into its batch files, so ccache could share them only between checkouts at
# the same path. Ours include each source by its path from the tree's root
# (the root is on every target's include path), so a clone elsewhere hits the
# cache. tramelo_batch_all_targets() runs once, after every folder is read,
# because per-file properties set after a target was made must be seen.
option(TRAMELO_UNITY_BUILD "Compile each target's sources in batches" ON)
set(TRAMELO_UNITY_BATCH_SIZE 16 CACHE STRING "Most sources per unity batch")
# Sources being edited (paths from the tree's root, set by scripts/build from
# git) leave their batches and compile alone, so each further edit recompiles
# one file instead of sixteen.
set(TRAMELO_UNITY_ISOLATE "" CACHE STRING "Sources compiled alone while they are being edited")
# Meanwhile the rest of such a source's batch compiles in batches of four,
# balanced by size: the first build after an edit then waits for the slowest
# of them rather than for fifteen sources in one compiler. They cost twice the
# CPU (each parses the headers again), which only enough cores turn into a
# shorter wait.
cmake_host_system_information(RESULT tramelo_cores QUERY NUMBER_OF_LOGICAL_CORES)
if(tramelo_cores GREATER_EQUAL 8)
    set(tramelo_split_size 4)
else()
    set(tramelo_split_size 16)
endif()
set(TRAMELO_UNITY_SPLIT_SIZE ${tramelo_split_size} CACHE STRING "Most sources per batch while a neighbour is edited")
# A batch includes its sources like headers, and GCC then warns about every
# template member whose type is local to one source; the warning means nothing
# there.
if(TRAMELO_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# A source with settings of its own (a define, options, include folders)
# compiles alone: inside a batch those settings would reach its neighbours.
# So does one marked SKIP_UNITY_BUILD_INCLUSION (a library's main, which must
# stay an archive member of its own).
function(tramelo_source_stands_alone out source directory)
    set(alone FALSE)
    foreach(property IN ITEMS COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(value "${source}" DIRECTORY "${directory}" ${property})
        if(value)
            set(alone TRUE)
        endif()
    endforeach()
    set(${out} ${alone} PARENT_SCOPE)
endfunction()

function(tramelo_batch_target target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        return()
    endif()
    get_target_property(directory ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(kept)
    set(batchable)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            list(APPEND kept "${source}")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${directory}" NORMALIZE OUTPUT_VARIABLE absolute)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${absolute}" NORMALIZE inside)
        tramelo_source_stands_alone(alone "${source}" "${directory}")
        if(source MATCHES "\\.cpp$" AND inside AND NOT alone)
            list(APPEND batchable "${absolute}")
        else()
            list(APPEND kept "${absolute}")
        endif()
    endforeach()
    list(LENGTH batchable count)
    if(count LESS 2)
        return()
    endif()

    set(batch 0)
    set(members)
    foreach(source IN LISTS batchable)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
        list(APPEND members "${relative}")
        list(LENGTH members inBatch)
        if(inBatch EQUAL TRAMELO_UNITY_BATCH_SIZE)
            tramelo_emit_batch(kept "${target}_${batch}" "${members}")
            math(EXPR batch "${batch} + 1")
            set(members)
        endif()
    endforeach()
    if(members)
        tramelo_emit_batch(kept "${target}_${batch}" "${members}")
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# Adds the batch of `members` (paths from the tree's root) to the list in
# `sources_var`. Batches keep their members whatever is isolated, so an
# isolated source changes no batch but its own, whose other members compile in
# batches of TRAMELO_UNITY_SPLIT_SIZE meanwhile.
function(tramelo_emit_batch sources_var name members)
    set(sources ${${sources_var}})
    set(rest)
    foreach(member IN LISTS members)
        if(member IN_LIST TRAMELO_UNITY_ISOLATE)
            list(APPEND sources "${CMAKE_SOURCE_DIR}/${member}")
        else()
            list(APPEND rest "${member}")
        endif()
    endforeach()
    if(rest STREQUAL members)
        tramelo_write_batch(sources "${name}" "${members}")
    elseif(rest)
        tramelo_balanced_parts(parts "${rest}")
        foreach(part IN LISTS parts)
            tramelo_write_batch(sources "${name}_${part}" "${${part}}")
        endforeach()
    endif()
    set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# Deals `members` into as few parts of at most TRAMELO_UNITY_SPLIT_SIZE
# sources as will hold them, each next-largest source to the part with the
# fewest bytes so far. The first build after an edit waits for the slowest
# part, and a part's compile time grows with its sources' size: dealt in
# listing order, the two largest sources could share one part. Sizes
# are read at configure time; a source whose size changes is being edited and
# so is in no part. Sets `out_var` to the part names (part0, part1, ...) and,
# in the caller's scope, each name to the list of its members.
function(tramelo_balanced_parts out_var members)
    list(LENGTH members count)
    math(EXPR partCount "(${count} + ${TRAMELO_UNITY_SPLIT_SIZE} - 1) / ${TRAMELO_UNITY_SPLIT_SIZE}")
    math(EXPR lastPart "${partCount} - 1")
    set(keyed)
    foreach(member IN LISTS members)
        # A source generated during the build is not there yet: size unknown.
        set(bytes 0)
        if(EXISTS "${CMAKE_SOURCE_DIR}/${member}")
            file(SIZE "${CMAKE_SOURCE_DIR}/${member}" bytes)
        endif()
        # Zero-padded, so sorting the text sorts the sizes.
        string(LENGTH "${bytes}" digits)
        math(EXPR padding "12 - ${digits}")
        string(REPEAT "0" ${padding} zeros)
        list(APPEND keyed "${zeros}${bytes}|${member}")
    endforeach()
    list(SORT keyed ORDER DESCENDING)
    foreach(index RANGE ${lastPart})
        set(bytes${index} 0)
        set(part${index})
    endforeach()
    foreach(entry IN LISTS keyed)
        string(FIND "${entry}" "|" bar)
        string(SUBSTRING "${entry}" 0 ${bar} bytes)
        math(EXPR pathStart "${bar} + 1")
        string(SUBSTRING "${entry}" ${pathStart} -1 member)
        set(lightest -1)
        foreach(index RANGE ${lastPart})
            list(LENGTH part${index} size)
            if(size LESS TRAMELO_UNITY_SPLIT_SIZE
               AND (lightest EQUAL -1 OR bytes${index} LESS bytes${lightest}))
                set(lightest ${index})
            endif()
        endforeach()
        list(APPEND part${lightest} "${member}")
        # The padded size reads as a decimal number.
        math(EXPR bytes${lightest} "${bytes${lightest}} + ${bytes}")
    endforeach()
    set(names)
    foreach(index RANGE ${lastPart})
        # Listing order inside a part, as in the whole batch.
        set(ordered)
        foreach(member IN LISTS members)
            if(member IN_LIST part${index})
                list(APPEND ordered "${member}")
            endif()
        endforeach()
        set(part${index} "${ordered}" PARENT_SCOPE)
        list(APPEND names part${index})
    endforeach()
    set(${out_var} ${names} PARENT_SCOPE)
endfunction()

function(tramelo_write_batch sources_var name members)
    set(content "")
    foreach(member IN LISTS members)
        string(APPEND content "#include \"${member}\"\n")
    endforeach()
    set(file "${CMAKE_BINARY_DIR}/unity/${name}.cpp")
    # Written only when it changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT "${file}" CONTENT "${content}")
    set(sources ${${sources_var}})
    list(APPEND sources "${file}")
    set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

function(tramelo_batch_targets_in directory)
    get_property(targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        if(NOT target STREQUAL "tramelo_juce")
            tramelo_batch_target(${target})
        endif()
    endforeach()
    get_property(children DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(child IN LISTS children)
        tramelo_batch_targets_in("${child}")
    endforeach()
endfunction()

function(tramelo_batch_all_targets)
    if(TRAMELO_UNITY_BUILD)
        tramelo_batch_targets_in("${CMAKE_SOURCE_DIR}")
    endif()
endfunction()
