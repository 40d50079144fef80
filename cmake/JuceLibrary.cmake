# JUCE is compiled once, into sonorell_juce, which every JUCE-using target links.
find_package(JUCE CONFIG REQUIRED)   # Debian's config accepts only its exact version
find_package(PkgConfig REQUIRED)
pkg_check_modules(SysCodecs REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

# JUCE's plug-in hosting module serves only the toolkit's plug-in parameters, which the program
# does not use: its sources are compiled into a library of their own, sonorell_juce_plugins,
# which only those parameters link. sonorell_juce keeps the module's headers and definitions,
# so that the other modules compile as before.
get_target_property(_pluginHostSources juce_audio_processors INTERFACE_SOURCES)
set_property(TARGET juce_audio_processors PROPERTY INTERFACE_SOURCES "")

add_library(sonorell_juce STATIC)
target_link_libraries(sonorell_juce
    PRIVATE juce::juce_audio_formats juce::juce_audio_processors juce::juce_gui_extra juce::juce_cryptography
    PUBLIC PkgConfig::SysCodecs
    INTERFACE sonorell_sanitize)
target_compile_definitions(sonorell_juce
    PUBLIC JUCE_STANDALONE_APPLICATION=1 JUCE_USE_CURL=0 JUCE_WEB_BROWSER=0
           JUCE_MODAL_LOOPS_PERMITTED=1 JUCE_DISPLAY_SPLASH_SCREEN=0
           JUCE_USE_XRANDR=1 JUCE_USE_XINERAMA=1
    INTERFACE $<TARGET_PROPERTY:sonorell_juce,COMPILE_DEFINITIONS>)
target_include_directories(sonorell_juce INTERFACE
    $<TARGET_PROPERTY:sonorell_juce,INCLUDE_DIRECTORIES>)

# JUCE's recommended flags are left out: they add -O3 to every Release compile after our own
# flags, which would overrule the window's level. The window's modules are optimised like the
# window's code; those the engine and the job core run on keep -O3, and so does juce_graphics:
# its fills, edge tables and image resampling are the drawing itself, and it compiles quickly.
foreach(_module juce_gui_basics juce_gui_extra juce_cryptography)
    get_target_property(_moduleSources juce::${_module} INTERFACE_SOURCES)
    set_source_files_properties(${_moduleSources} ${_pluginHostSources} PROPERTIES
                                COMPILE_OPTIONS "$<$<CONFIG:Release>:${SONORELL_GUI_OPTIMIZATION}>")
endforeach()

# JUCE itself is built with the address and thread sanitizers too (ThreadSanitizer needs
# every object instrumented, and AddressSanitizer then also sees JUCE overrun the buffers
# we hand it). The undefined-behaviour checks would only judge JUCE's own code, and they
# triple the time JUCE takes to build, so JUCE goes without them.
string(REPLACE "," ";" _juceSanitizers "${SONORELL_SANITIZE}")
list(REMOVE_ITEM _juceSanitizers undefined)
string(REPLACE ";" "," _juceSanitizers "${_juceSanitizers}")
if(_juceSanitizers)
    target_compile_options(sonorell_juce PRIVATE -fsanitize=${_juceSanitizers} -fno-omit-frame-pointer)
endif()

add_library(sonorell_juce_plugins STATIC ${_pluginHostSources})
target_link_libraries(sonorell_juce_plugins PUBLIC sonorell_juce)
target_compile_options(sonorell_juce_plugins PRIVATE $<TARGET_PROPERTY:sonorell_juce,COMPILE_OPTIONS>)
