# JUCE is compiled once, into sonorell_juce, which every JUCE-using target links.
find_package(JUCE CONFIG REQUIRED)   # Debian's config accepts only its exact version
find_package(PkgConfig REQUIRED)
pkg_check_modules(SysCodecs REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

add_library(sonorell_juce STATIC)
target_link_libraries(sonorell_juce
    PRIVATE juce::juce_audio_formats juce::juce_gui_extra
    PUBLIC PkgConfig::SysCodecs juce::juce_recommended_config_flags
    INTERFACE sonorell_sanitize)
target_compile_definitions(sonorell_juce
    PUBLIC JUCE_STANDALONE_APPLICATION=1 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0
           JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_DISPLAY_SPLASH_SCREEN=0
           JUCE_USE_XRANDR=1 JUCE_USE_XINERAMA=1
    INTERFACE $<TARGET_PROPERTY:sonorell_juce,COMPILE_DEFINITIONS>)
target_include_directories(sonorell_juce INTERFACE
    $<TARGET_PROPERTY:sonorell_juce,INCLUDE_DIRECTORIES>)

# JUCE itself is built with the sanitizers too (ThreadSanitizer needs every object
# instrumented), but its FLAC reader shifts negative samples left: that is JUCE's code,
# not ours, so that one check is off for it.
if(SONORELL_SANITIZE)
    target_compile_options(sonorell_juce PRIVATE -fsanitize=${SONORELL_SANITIZE} -fno-omit-frame-pointer)
    if(SONORELL_SANITIZE MATCHES "undefined")
        target_compile_options(sonorell_juce PRIVATE -fno-sanitize=shift-base)
    endif()
    target_link_options(sonorell_juce INTERFACE -fsanitize=${SONORELL_SANITIZE})
endif()
