# JUCE is compiled exactly once, into libtramelo_juce.so. Every other target
# links it, so the process has one MessageManager: two copies would each have
# their own message queue and posted completions would never run.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TRAMELO_CODECS REQUIRED IMPORTED_TARGET
    flac ogg vorbis vorbisenc vorbisfile libpng libjpeg zlib libcurl)

set(TRAMELO_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography
    juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils juce_dsp)

set(TRAMELO_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# JUCE comes from the system's package; the few changes we need are patches
# in cmake/juce-patches/<module>/ (listed in docs/building.md), applied to a
# copy of the module they touch, which is compiled in place of the package's.
# The copy is made again only when its patches change, so a reconfigure
# recompiles nothing.
function(tramelo_patch_juce_module module)
    file(GLOB patches CONFIGURE_DEPENDS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-patches/${module}/*.patch")
    list(SORT patches)
    get_target_property(module_path ${module} INTERFACE_JUCE_MODULE_PATH)
    set(copy "${CMAKE_BINARY_DIR}/juce-patched")
    set(stamp "${copy}/${module}.patched")
    set(record "")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" hash)
        string(APPEND record "${patch} ${hash}\n")
    endforeach()
    set(previous "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" previous)
    endif()
    if(NOT previous STREQUAL record)
        file(REMOVE "${stamp}")
        file(REMOVE_RECURSE "${copy}/${module}")
        file(COPY "${module_path}/${module}" DESTINATION "${copy}")
        # The copy keeps the package's old file times, older than what the
        # last copy compiled to: a patch taken back would recompile nothing.
        file(GLOB_RECURSE copied "${copy}/${module}/*")
        file(TOUCH_NOCREATE ${copied})
        foreach(patch IN LISTS patches)
            execute_process(COMMAND patch -p1 --batch --silent -d "${copy}" -i "${patch}" RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "JUCE patch ${patch} does not apply to ${module_path}/${module}")
            endif()
        endforeach()
        file(WRITE "${stamp}" "${record}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
    get_target_property(sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM sources REPLACE "^${module_path}/${module}/" "${copy}/${module}/")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
tramelo_patch_juce_module(juce_audio_basics)
tramelo_patch_juce_module(juce_core)
tramelo_patch_juce_module(juce_events)
tramelo_patch_juce_module(juce_gui_basics)
tramelo_patch_juce_module(juce_audio_devices)
tramelo_patch_juce_module(juce_audio_processors)
tramelo_patch_juce_module(juce_audio_formats)

add_library(tramelo_juce SHARED)
set_target_properties(tramelo_juce PROPERTIES
    CXX_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF)

foreach(module IN LISTS TRAMELO_JUCE_MODULES)
    target_link_libraries(tramelo_juce PRIVATE juce::${module})
    target_include_directories(tramelo_juce SYSTEM INTERFACE
        $<TARGET_PROPERTY:juce::${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(tramelo_juce INTERFACE
        $<TARGET_PROPERTY:juce::${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

target_compile_definitions(tramelo_juce PUBLIC ${TRAMELO_JUCE_DEFINITIONS}
    # Debug builds: JUCE's leak counters are per class and per library, so a
    # JUCE object made in one of our libraries and freed in another drives a
    # count below zero, and the assertion that reports it recurses until the
    # stack overflows before main. The sanitizers' leak checker stands in.
    $<$<CONFIG:Debug>:JUCE_CHECK_MEMORY_LEAKS=0>)
# The X input method is called directly: JUCE's own table of X functions has none of it.
find_package(X11 REQUIRED)
target_link_libraries(tramelo_juce PRIVATE
    juce::juce_recommended_config_flags
    PkgConfig::TRAMELO_CODECS
    X11::X11)
# The module sources are not ours: keep their warnings out of our logs.
target_compile_options(tramelo_juce PRIVATE -w)
