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

# Release builds optimise the signal library, the engine and the job core fully (-O3: their
# loops set the speed of a batch). The window's code (toolkit/, ui/, app/ and JUCE's GUI
# modules) spends its time in JUCE's drawing and in waiting for the user; at the level below
# its measured figures (bench/: sonorell-table-bench, UiLookBench, ToolkitLookBench) stay
# within noise of -O3 while it compiles in a fraction of the time.
set(SONORELL_GUI_OPTIMIZATION "-O1" CACHE STRING "Optimisation of the window's code in Release builds")

function(sonorell_optimize_for_gui target)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:${SONORELL_GUI_OPTIMIZATION}>)
endfunction()

# The window's libraries are compiled a batch of files at a time (a unity build): most of a
# file's compile is JUCE's headers, which a batch parses once. Files with flags of their own
# (the version's) are compiled alone.
set(SONORELL_UNITY_BATCH_SIZE "8" CACHE STRING "Files per compile in the window's libraries (0: one compile per file)")

function(sonorell_unity_build target)
    if(SONORELL_UNITY_BATCH_SIZE GREATER 0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SONORELL_UNITY_BATCH_SIZE})
    endif()
endfunction()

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

# JUCE's module headers are large and every compile of our libraries parses them again; a
# precompiled copy saves most of that. Each kind holds only what its libraries include:
# AUDIO (engine, core) the audio and data headers, TOOLKIT the window headers, GUI (ui, app)
# both. dsp/ has no JUCE and gets none. The first library of each kind makes the copy and the
# later ones reuse it (the libraries of a kind are compiled alike).
set(SONORELL_JUCE_PCH_AUDIO <juce_audio_formats/juce_audio_formats.h> <juce_data_structures/juce_data_structures.h>
    <juce_events/juce_events.h>)
set(SONORELL_JUCE_PCH_TOOLKIT <juce_gui_basics/juce_gui_basics.h>)
set(SONORELL_JUCE_PCH_GUI <juce_gui_basics/juce_gui_basics.h> <juce_audio_formats/juce_audio_formats.h>)

# sonorell_window_library(target pchKind): a library of the window's code (optimised for the
# window, compiled in batches, with the precompiled JUCE headers of that kind, if any).
function(sonorell_window_library target pchKind)
    sonorell_optimize_for_gui(${target})
    sonorell_unity_build(${target})
    if(pchKind)
        sonorell_use_juce_pch(${target} ${pchKind})
    endif()
endfunction()

function(sonorell_use_juce_pch target kind)
    get_property(_owner GLOBAL PROPERTY SONORELL_JUCE_PCH_${kind})
    if(_owner)
        target_precompile_headers(${target} REUSE_FROM ${_owner})
    else()
        target_precompile_headers(${target} PRIVATE ${SONORELL_JUCE_PCH_${kind}})
        set_property(GLOBAL PROPERTY SONORELL_JUCE_PCH_${kind} ${target})
    endif()
endfunction()
