# The JUCE side of the program: JUCE 7.0.5 as Debian ships it (juce-modules-source), compiled once
# into the static library `juce_modules`. Every JUCE-side library, the application and every JUCE
# test link that library; nothing links a juce:: module target directly, so the modules' sources
# are compiled a single time per build tree.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian removes the codec sources bundled with JUCE; the modules include the system headers instead.
pkg_check_modules(QV_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

add_library(juce_modules STATIC)

target_link_libraries(juce_modules
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        PkgConfig::QV_JUCE_SYSTEM_LIBS)

target_compile_definitions(juce_modules
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Re-export what the modules define for themselves (module availability flags, NDEBUG/DEBUG,
    # JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED) so that our code sees the same configuration as the
    # compiled modules.
    INTERFACE
        $<TARGET_PROPERTY:juce_modules,COMPILE_DEFINITIONS>)

# The JACK client is named after the program (ProductInfo::name), not the framework's "JUCEJack".
# Only the audio-devices module reads the name, so only its source gets it.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp"
    PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Quorvalen\"")

# The modules' include paths, as system paths so that our stricter warnings stay on our own code.
target_include_directories(juce_modules SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce_modules,INCLUDE_DIRECTORIES>)

set_target_properties(juce_modules PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
