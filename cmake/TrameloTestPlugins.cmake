# Tiny VST3 plug-ins for the hosting tests, written straight against the VST3
# interfaces: the SDK's headers come from the copy JUCE ships for hosting, and
# only its small sources that define the interface ids are compiled in.
set(TRAMELO_TEST_PLUGIN_DIR "${CMAKE_BINARY_DIR}/tests/vst3_plugins/bundles")
set(TRAMELO_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")

# One plug-in binary from SOURCES, copied into a bundle under each of NAMES.
function(tramelo_add_test_plugin target)
    cmake_parse_arguments(ARG "" "" "SOURCES;NAMES" ${ARGN})
    find_package(X11 REQUIRED)
    set(sdk_sources
        "${TRAMELO_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp"
        "${TRAMELO_VST3_SDK_DIR}/pluginterfaces/base/coreiids.cpp"
        "${TRAMELO_VST3_SDK_DIR}/public.sdk/source/vst/vstinitiids.cpp")
    add_library(${target} MODULE ${ARG_SOURCES} ${sdk_sources})
    # The SDK's own sources are not ours to warn about.
    set_source_files_properties(${sdk_sources} PROPERTIES COMPILE_OPTIONS -w)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_include_directories(${target} SYSTEM PRIVATE "${TRAMELO_VST3_SDK_DIR}")
    target_link_libraries(${target} PRIVATE X11::X11 ${CMAKE_DL_LIBS})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)

    # The bundles gather in one folder that the tests copy from.
    set(commands)
    foreach(name IN LISTS ARG_NAMES)
        set(folder "${TRAMELO_TEST_PLUGIN_DIR}/${name}.vst3/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux")
        list(APPEND commands
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
            COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:${target}>" "${folder}/${name}.so")
    endforeach()
    add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
endfunction()
