# Tiny VST3 plug-ins for the hosting tests.
#
# A plug-in carries its own JUCE, as any plug-in made with JUCE does: sharing
# the host's libtramelo_juce.so would let the plug-in's Linux message thread take
# over the host's message manager. The JUCE modules a plug-in needs are compiled
# once into one static library that the test plug-in links.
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
    target_link_libraries(tramelo_test_plugin_juce INTERFACE
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS ${CMAKE_DL_LIBS} pthread rt)
    set_target_properties(tramelo_test_plugin_juce PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)
    # Test fixtures, not shipped: unoptimised code compiles in about half the
    # time. JUCE's recommended flags are left out, as their -O3 would come
    # after this -O0 and win.
    target_compile_options(tramelo_test_plugin_juce PRIVATE -w -O0)
endif()

# The hosting tests' plug-ins are one binary (JUCE's VST3 wrapper and the
# plug-in's source compiled once) copied into one bundle per plug-in: which
# plug-in it is follows from its bundle's name at load (test_plugin_role.h), so
# the names, codes and category the wrapper reports are read then rather than
# fixed when it is compiled. Whether a plug-in takes MIDI is fixed when the
# wrapper is compiled, so the instrument (SYNTH: an event input) is built apart
# from the effects, which must keep answering that they take none. MIDI
# controllers are not emulated as parameters, so the effects show only their
# own parameters.
#
# The plug-in's own source and the wrapper's utilities never read whether it
# takes MIDI (their objects are the same bytes either way), so they are
# compiled once, into the object library tramelo_add_test_plugin_code makes,
# and every binary links them.
function(tramelo_add_test_plugin_code target)
    cmake_parse_arguments(ARG "" "SOURCE;ROLE_HEADER" "" ${ARGN})
    set(client "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
    add_library(${target} OBJECT ${ARG_SOURCE} "${client}/juce_audio_plugin_client_utils.cpp")
    target_link_libraries(${target} PUBLIC tramelo_test_plugin_juce)
    target_compile_definitions(${target} PUBLIC
        JucePlugin_Build_VST3=1 JucePlugin_Build_AU=0 JucePlugin_Build_AUv3=0 JucePlugin_Build_AAX=0
        JucePlugin_Build_Standalone=0 JucePlugin_Build_Unity=0 JucePlugin_Build_LV2=0 JucePlugin_Build_VST=0
        JucePlugin_Enable_ARA=0 JUCE_STANDALONE_APPLICATION=0
        "JucePlugin_Name=tramelo_test_plugin::name()"
        "JucePlugin_Desc=tramelo_test_plugin::name()"
        "JucePlugin_PluginCode=tramelo_test_plugin::code()"
        "JucePlugin_Vst3Category=tramelo_test_plugin::category()"
        JucePlugin_VSTUniqueID=JucePlugin_PluginCode
        JucePlugin_ManufacturerCode=0x54726d74
        "JucePlugin_Manufacturer=\"Tramelo Tests\""
        "JucePlugin_ManufacturerWebsite=\"\""
        "JucePlugin_ManufacturerEmail=\"\""
        JucePlugin_Version=1.2.3 JucePlugin_VersionCode=0x10203 "JucePlugin_VersionString=\"1.2.3\""
        JucePlugin_ProducesMidiOutput=0 JucePlugin_IsMidiEffect=0
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JucePlugin_EditorRequiresKeyboardFocus=0 JucePlugin_VSTNumMidiInputs=16 JucePlugin_VSTNumMidiOutputs=16)
    # JUCE's settings check wants the MIDI values defined; this code does not
    # read them. What it shares with the wrapper is built as JUCE builds a
    # plug-in's shared code.
    target_compile_definitions(${target} PRIVATE
        JucePlugin_IsSynth=0 JucePlugin_WantsMidiInput=0 JUCE_SHARED_CODE=1)
    # Test fixtures, not shipped: unoptimised code compiles in about half the time.
    target_compile_options(${target} PUBLIC -w -O0 -include "${ARG_ROLE_HEADER}")
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)
endfunction()

# One plug-in binary from the code above and JUCE's VST3 wrapper, copied into
# a bundle under each of NAMES.
function(tramelo_add_test_plugin_bundles target)
    cmake_parse_arguments(ARG "SYNTH" "CODE" "NAMES" ${ARGN})
    if(ARG_SYNTH)
        set(midi_input 1)
    else()
        set(midi_input 0)
    endif()
    add_library(${target} MODULE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    target_link_libraries(${target} PRIVATE ${ARG_CODE})
    target_compile_definitions(${target} PRIVATE
        JucePlugin_IsSynth=${midi_input} JucePlugin_WantsMidiInput=${midi_input})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        UNITY_BUILD OFF)
    # The plug-in's JUCE stays inside it: only the VST3 entry points are exported.
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)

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
