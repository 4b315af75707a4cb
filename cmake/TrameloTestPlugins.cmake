# Tiny VST3 plug-ins for the hosting tests.
#
# A plug-in carries its own JUCE, as any plug-in made with JUCE does: sharing
# the host's libtramelo_juce.so would let the plug-in's Linux message thread take
# over the host's message manager. The JUCE modules a plug-in needs are compiled
# once into one static library that every test plug-in links, so each plug-in
# adds only its own source and JUCE's VST3 wrapper to the build.
set(TRAMELO_TEST_PLUGIN_DIR "${CMAKE_BINARY_DIR}/tests/vst3_plugins/bundles")

if(NOT TARGET tramelo_test_plugin_juce)
    add_library(tramelo_test_plugin_juce STATIC)
    foreach(module IN ITEMS juce_core juce_events juce_data_structures juce_graphics
                            juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_processors)
        target_link_libraries(tramelo_test_plugin_juce PRIVATE juce::${module})
        target_include_directories(tramelo_test_plugin_juce SYSTEM INTERFACE
            $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(tramelo_test_plugin_juce INTERFACE
            $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    # What the modules need to know of the plug-in they are built into; the
    # plug-in's own names and codes matter only to the wrapper.
    target_compile_definitions(tramelo_test_plugin_juce PRIVATE
        JucePlugin_Build_VST3=1 JucePlugin_Build_AU=0 JucePlugin_Build_AUv3=0 JucePlugin_Build_AAX=0
        JucePlugin_Build_Standalone=0 JucePlugin_Build_Unity=0 JucePlugin_Build_LV2=0 JucePlugin_Build_VST=0
        JucePlugin_Enable_ARA=0 JucePlugin_Enable_IAA=0 JUCE_STANDALONE_APPLICATION=0 JUCE_SHARED_CODE=1)
    target_compile_definitions(tramelo_test_plugin_juce PUBLIC
        JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0 JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0 JUCE_MODAL_LOOPS_PERMITTED=0)
    target_link_libraries(tramelo_test_plugin_juce PRIVATE juce::juce_recommended_config_flags)
    target_link_libraries(tramelo_test_plugin_juce INTERFACE
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS ${CMAKE_DL_LIBS} pthread rt)
    set_target_properties(tramelo_test_plugin_juce PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)
    # Test fixtures, not shipped: unoptimised code compiles in about half the time.
    target_compile_options(tramelo_test_plugin_juce PRIVATE -w -O0)
endif()

function(tramelo_add_test_plugin target)
    cmake_parse_arguments(ARG "SYNTH" "NAME;CODE;SOURCE;KIND" "" ${ARGN})
    if(ARG_SYNTH)
        set(synth_options IS_SYNTH TRUE NEEDS_MIDI_INPUT TRUE VST3_CATEGORIES Instrument Synth)
    else()
        set(synth_options IS_SYNTH FALSE NEEDS_MIDI_INPUT FALSE VST3_CATEGORIES Fx)
    endif()
    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_NAME}"
        PLUGIN_NAME "${ARG_NAME}"
        COMPANY_NAME "Tramelo Tests"
        PLUGIN_MANUFACTURER_CODE Trmt
        PLUGIN_CODE ${ARG_CODE}
        VERSION 1.2.3
        FORMATS VST3
        ${synth_options}
        # The bundles gather in one folder that the tests copy from.
        COPY_PLUGIN_AFTER_BUILD TRUE
        VST3_COPY_DIR "${TRAMELO_TEST_PLUGIN_DIR}")
    target_sources(${target} PRIVATE ${ARG_SOURCE})
    target_compile_definitions(${target} PRIVATE TRAMELO_TEST_PLUGIN=${ARG_KIND})
    target_link_libraries(${target} PRIVATE tramelo_test_plugin_juce)
    target_compile_options(${target} PRIVATE -w -O0)
    target_compile_options(${target}_VST3 PRIVATE -O0)
    set_target_properties(${target} ${target}_VST3 PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)
    # The plug-in's JUCE stays inside it: only the VST3 entry points are exported.
    target_link_options(${target}_VST3 PRIVATE -Wl,--exclude-libs,ALL)
endfunction()
