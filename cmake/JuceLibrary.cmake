# JUCE is compiled once, into sonorell_juce, which every JUCE-using target links.
find_package(JUCE CONFIG REQUIRED)   # Debian's config accepts only its exact version
find_package(PkgConfig REQUIRED)
pkg_check_modules(SysCodecs REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libpng libjpeg zlib)

# juce_core, juce_events and juce_gui_basics are compiled from copies in the build folder with
# the patches of cmake/patches applied (juce_core's in cmake/patches itself, the others' in a
# folder named after the module). In juce_core: JUCE 7.0.5 sizes a string made from UTF-8 by the
# code points it decodes to and then copies the bytes, so a file name that is not UTF-8 overran
# the string's buffer; the string operations juce::File parses and splits paths with counted,
# cut and re-encoded such a name at other bytes (a HOME or TMPDIR not UTF-8 hung the start or
# named another folder); and its folder listing skipped or hid a name by the dots its bytes
# decode to. In all three: waits timed with the wall clock (the message loop's slices, which
# modal loops and sonorell-bench run in, a time-slice thread's clients, a file lock's timeout)
# stalled for as long as the clock was stepped back; they use the monotonic clock. In
# juce_gui_basics: the X11 key handler set the whole process to the user's locale around every
# key press, so that numbers other threads formatted at that moment got decimal commas.
# One patch changes a header every module and our own code include: juce::HeapBlock, under
# every JUCE container, left a failed allocation as a null pointer that was then written
# through; it throws std::bad_alloc, which a job ends with as "not enough memory". The patched
# copies therefore come first on the include path of everything that links sonorell_juce.
# A copy is made again when Debian's module or one of its patches changes; a patch that no
# longer applies stops the configuration.
find_program(SONORELL_PATCH_PROGRAM patch REQUIRED)
get_target_property(_juceModulesDir juce_core INTERFACE_JUCE_MODULE_PATH)

function(sonorell_patch_juce_module module)
    set(_patches ${ARGN})
    list(SORT _patches)
    file(GLOB_RECURSE _moduleFiles LIST_DIRECTORIES FALSE "${_juceModulesDir}/${module}/*")
    list(SORT _moduleFiles)
    set(_stamp "")
    foreach(_file IN LISTS _moduleFiles _patches)
        file(SHA256 "${_file}" _hash)
        string(APPEND _stamp "${_file} ${_hash}\n")
    endforeach()
    set(_copy "${CMAKE_BINARY_DIR}/juce_patched/${module}")
    set(_stampFile "${CMAKE_BINARY_DIR}/juce_patched/${module}.stamp")
    set(_oldStamp "")
    if(EXISTS "${_stampFile}")
        file(READ "${_stampFile}" _oldStamp)
    endif()
    if(NOT _oldStamp STREQUAL _stamp OR NOT EXISTS "${_copy}/${module}.cpp")
        file(REMOVE_RECURSE "${_copy}" "${_stampFile}")
        file(COPY "${_juceModulesDir}/${module}" DESTINATION "${CMAKE_BINARY_DIR}/juce_patched")
        foreach(_patch IN LISTS _patches)
            execute_process(COMMAND "${SONORELL_PATCH_PROGRAM}" -p1 --fuzz=0 --batch --forward
                                    --no-backup-if-mismatch --reject-file=- --directory "${_copy}"
                                    --input "${_patch}"
                            RESULT_VARIABLE _patchResult OUTPUT_VARIABLE _patchOutput ERROR_VARIABLE _patchOutput)
            if(NOT _patchResult EQUAL 0)
                file(REMOVE_RECURSE "${_copy}")
                message(FATAL_ERROR "The JUCE patch ${_patch} does not apply to ${_juceModulesDir}/${module} "
                                    "(another JUCE version?). Fix the patch for this JUCE.\n${_patchOutput}")
            endif()
        endforeach()
        # file(COPY) keeps Debian's times, older than objects compiled from an earlier copy:
        # the new copy is dated now, so that it is compiled again.
        file(GLOB_RECURSE _copiedFiles LIST_DIRECTORIES FALSE "${_copy}/*")
        file(TOUCH_NOCREATE ${_copiedFiles})
        file(WRITE "${_stampFile}" "${_stamp}")
    endif()
    # The configuration runs again when a patch or a file one of them changes is changed.
    set(_patchedFiles "")
    foreach(_patch IN LISTS _patches)
        file(STRINGS "${_patch}" _targets REGEX "^\\+\\+\\+ b/")
        list(TRANSFORM _targets REPLACE "^\\+\\+\\+ b/([^\t]*).*$" "${_juceModulesDir}/${module}/\\1")
        list(APPEND _patchedFiles ${_targets})
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_patches} ${_patchedFiles}
                 "${_juceModulesDir}/${module}/${module}.h")
    get_target_property(_sources ${module} INTERFACE_SOURCES)
    list(TRANSFORM _sources REPLACE "^${_juceModulesDir}/${module}/" "${_copy}/")
    set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${_sources}")
endfunction()

file(GLOB _juceCorePatches "${CMAKE_CURRENT_LIST_DIR}/patches/*.patch")
sonorell_patch_juce_module(juce_core ${_juceCorePatches})
foreach(_module juce_events juce_gui_basics)
    file(GLOB _modulePatches "${CMAKE_CURRENT_LIST_DIR}/patches/${_module}/*.patch")
    sonorell_patch_juce_module(${_module} ${_modulePatches})
endforeach()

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
target_include_directories(sonorell_juce BEFORE PRIVATE "${CMAKE_BINARY_DIR}/juce_patched")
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
