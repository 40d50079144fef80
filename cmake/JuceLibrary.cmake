# JUCE is compiled once, into sonorell_juce, which every JUCE-using target links.
find_package(JUCE CONFIG REQUIRED)   # Debian's config accepts only its exact version
find_package(PkgConfig REQUIRED)
pkg_check_modules(SysCodecs REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

# juce_core is compiled from a copy in the build folder with the patches of cmake/patches
# applied: JUCE 7.0.5 sizes a string made from UTF-8 by the code points it decodes to and
# then copies the bytes, so a file name that is not UTF-8 overran the string's buffer; the string
# operations juce::File parses and splits paths with counted, cut and re-encoded such a name at
# other bytes (a HOME or TMPDIR not UTF-8 hung the start or named another folder); and its
# folder listing skipped or hid a name by the dots its bytes decode to. The patches change
# .cpp files only, so the headers every other module includes stay Debian's.
# The copy is made again when Debian's juce_core or a patch changes; a patch that no longer
# applies stops the configuration.
find_program(SONORELL_PATCH_PROGRAM patch REQUIRED)
get_target_property(_juceModulesDir juce_core INTERFACE_JUCE_MODULE_PATH)
file(GLOB _juceCorePatches "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
file(GLOB_RECURSE _juceCoreFiles LIST_DIRECTORIES FALSE "${_juceModulesDir}/juce_core/*")
list(SORT _juceCorePatches)
list(SORT _juceCoreFiles)
set(_juceCoreStamp "")
foreach(_file IN LISTS _juceCoreFiles _juceCorePatches)
    file(SHA256 "${_file}" _hash)
    string(APPEND _juceCoreStamp "${_file} ${_hash}\n")
endforeach()
set(_juceCoreCopy "${CMAKE_BINARY_DIR}/juce_patched/juce_core")
set(_juceCoreStampFile "${CMAKE_BINARY_DIR}/juce_patched/juce_core.stamp")
set(_oldJuceCoreStamp "")
if(EXISTS "${_juceCoreStampFile}")
    file(READ "${_juceCoreStampFile}" _oldJuceCoreStamp)
endif()
if(NOT _oldJuceCoreStamp STREQUAL _juceCoreStamp OR NOT EXISTS "${_juceCoreCopy}/juce_core.cpp")
    file(REMOVE_RECURSE "${_juceCoreCopy}" "${_juceCoreStampFile}")
    file(COPY "${_juceModulesDir}/juce_core" DESTINATION "${CMAKE_BINARY_DIR}/juce_patched")
    foreach(_patch IN LISTS _juceCorePatches)
        execute_process(COMMAND "${SONORELL_PATCH_PROGRAM}" -p1 --fuzz=0 --batch --forward
                                --no-backup-if-mismatch --reject-file=- --directory "${_juceCoreCopy}"
                                --input "${_patch}"
                        RESULT_VARIABLE _patchResult OUTPUT_VARIABLE _patchOutput ERROR_VARIABLE _patchOutput)
        if(NOT _patchResult EQUAL 0)
            file(REMOVE_RECURSE "${_juceCoreCopy}")
            message(FATAL_ERROR "The JUCE patch ${_patch} does not apply to ${_juceModulesDir}/juce_core "
                                "(another JUCE version?). Fix the patch for this JUCE.\n${_patchOutput}")
        endif()
    endforeach()
    file(WRITE "${_juceCoreStampFile}" "${_juceCoreStamp}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_juceCorePatches}
             "${_juceModulesDir}/juce_core/juce_core.h" "${_juceModulesDir}/juce_core/text/juce_String.cpp")
get_target_property(_juceCoreSources juce_core INTERFACE_SOURCES)
list(TRANSFORM _juceCoreSources REPLACE "^${_juceModulesDir}/juce_core/" "${_juceCoreCopy}/")
set_property(TARGET juce_core PROPERTY INTERFACE_SOURCES "${_juceCoreSources}")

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
