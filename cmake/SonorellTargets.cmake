# Flags shared by every target of our own (never by JUCE's sources).
add_library(sonorell_warnings INTERFACE)
target_compile_options(sonorell_warnings INTERFACE -Wall -Wextra -Wshadow
                       $<$<BOOL:${SONORELL_WERROR}>:-Werror>)

add_library(sonorell_sanitize INTERFACE)
if(SONORELL_SANITIZE)
    target_compile_options(sonorell_sanitize INTERFACE -fsanitize=${SONORELL_SANITIZE}
                           -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(sonorell_sanitize INTERFACE -fsanitize=${SONORELL_SANITIZE})
endif()

# sonorell_add_library(name dir): one static library from the sources of a
# subsystem folder. Sources are globbed so that new classes need no CMake edit.
function(sonorell_add_library name dir)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp")
    if(NOT _sources)
        set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp")
        file(WRITE "${_empty}" "// This library has no sources yet.\n")
        set(_sources "${_empty}")
    endif()
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC sonorell_sanitize PRIVATE sonorell_warnings)
endfunction()

# Vector kernels for one instruction set live in files named after it
# (VectorOpsSse2.cpp, VectorOpsAvx2.cpp ...); only those files get the flags, and
# the dispatcher calls them only on processors that have the instructions.
function(sonorell_set_simd_flags)
    foreach(_file IN LISTS ARGN)
        get_filename_component(_name "${_file}" NAME_WE)
        if(_name MATCHES "Avx2$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma")
        elseif(_name MATCHES "Avx$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-mavx")
        elseif(_name MATCHES "Sse42$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-msse4.2")
        elseif(_name MATCHES "Sse3$")
            set_source_files_properties("${_file}" PROPERTIES COMPILE_OPTIONS "-msse3")
        endif()
    endforeach()
endfunction()

# JUCE's module headers are large and every compile unit of our libraries parses them
# again; a precompiled copy saves most of that. AUDIO libraries (engine, core) get the audio
# and data headers, GUI libraries the window headers as well. dsp/ has no JUCE and gets none.
# The first library of each kind makes the copy and the later ones reuse it (the libraries
# are compiled alike), so that a build folder compiles two of them, not one per library.
function(sonorell_use_juce_pch target kind)
    get_property(_owner GLOBAL PROPERTY SONORELL_JUCE_PCH_${kind})
    if(_owner)
        target_precompile_headers(${target} REUSE_FROM ${_owner})
    elseif(kind STREQUAL "GUI")
        target_precompile_headers(${target} PRIVATE <juce_gui_extra/juce_gui_extra.h> <juce_audio_formats/juce_audio_formats.h>)
        set_property(GLOBAL PROPERTY SONORELL_JUCE_PCH_${kind} ${target})
    else()
        target_precompile_headers(${target} PRIVATE <juce_audio_formats/juce_audio_formats.h>
                                  <juce_data_structures/juce_data_structures.h> <juce_events/juce_events.h>)
        set_property(GLOBAL PROPERTY SONORELL_JUCE_PCH_${kind} ${target})
    endif()
endfunction()
